/*
 * Declares the value types of a document tree whose root, ThermalModel, holds its parts directly
 * in vectors and maps, so the tree has no pointers to share or free. The larger types pair ToJson,
 * which fills the caller's value, with FromJson, which fills the object from a value it may not
 * change. A field added to one of them has to be handled in both directions to survive the round
 * trip. Shapes and boxes extend a base whose pair is virtual.
 */
#pragma once

// The thermal model: the building's shapes, materials and climate conditions
// as one JSON document, sent to the geometry conversion plug-in and read
// back from its answer.
#include "Elements/Geometry3D.h"

#include <json/value.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

struct ThermalLayer
{
    double thickness = 0.0;
    int32_t material_index = 0;
};

struct ThermalBoundaryFace
{
    int32_t face_index = 0;
    bool is_internal = false;
};

// Overrides the base's virtual axis and matrix changes as well as its JSON pair, so code that
// holds a Shape3D reference still reaches the versions of this class.
class Shape3DP : public Shape3D
{
public:
    Shape3DP() = default;
    // Takes over the shape's faces only.
    explicit Shape3DP(const Shape3D& shape);

    void SwapAxes(int a, int b) override;
    void NegateAxis(int a) override;
    void Transform(const Matrix3KV& m) override;
    // The base's members and then the additions.
    void ToJson(Json::Value& out) const override;
    void FromJson(const Json::Value& in) override;

    Point3DKV outside_normal;
    std::vector<ThermalLayer> layers;
    std::vector<ThermalBoundaryFace> boundary_faces;
    double rotation = 0.0;
    bool has_conditions = false;
    bool inverted_conditions = false;
    int32_t wall_id = 0;
    int32_t conditions_id = 0;
};

// A box in fixed point: 1/10000 of the model unit.
class FixedAABB
{
public:
    static constexpr double kScale = 10000.0;
    FixedAABB();
    virtual ~FixedAABB() = default;
    FixedAABB(const FixedAABB&) = default;
    FixedAABB& operator=(const FixedAABB&) = default;

    virtual void ToJson(Json::Value& out) const;
    virtual void FromJson(const Json::Value& in);
    // The first axis alone decides: an empty box must have min[0] above max[0], whatever the other
    // two axes hold. A flat box with equal ends, such as 5 and 5, is not empty.
    bool IsEmpty() const { return min[0] > max[0]; }

    // At this scale 1.25 model units are stored as 12500. A 32-bit corner would end near 214748
    // units, so larger coordinates need the 64 bits.
    int64_t min[3];
    int64_t max[3];
};

class Block3D : public FixedAABB
{
public:
    void ToJson(Json::Value& out) const override;
    void FromJson(const Json::Value& in) override;

    std::string material_name;
    double lambda = 0.0;
    double mju = 0.0;
    double emissivity1 = 0.9;
    double emissivity2 = 0.9;
    double density = 0.0;
    double sd = 0.0;
    double r = 0.0;
    double cp = 0.0;
    uint32_t color = 0;
    // Starts at -1, while ThermalMaterial::id starts at 0, so an unassigned block does not match a
    // default material.
    int32_t material_id = -1;
    int32_t thermal_properties_id = 0;
};

class Boundary3D : public FixedAABB
{
public:
    void ToJson(Json::Value& out) const override;
    void FromJson(const Json::Value& in) override;

    int32_t material = 0;
};

struct ThermalMaterial
{
    int32_t id = 0;
    std::string name;
    double thermal_conductivity = 0.0;
    double density = 0.0;
    double heat_capacity = 0.0;
    double embodied_energy = 0.0;
    double vapour_resistance = 0.0;
    double sd = 0.0;
    double r = 0.0;
    double emissivity1 = 0.9;
    double emissivity2 = 0.9;
    // The default 0 has alpha 0 in this layout; opaque red would be 0xFFFF0000.
    uint32_t material_color = 0; // 0xAARRGGBB

    void ToJson(Json::Value& out) const;
    void FromJson(const Json::Value& in);
};

struct ThermalConditions
{
    std::map<std::string, std::map<std::string, double>> conditions;
    double safety_rh_margin = 0.0;
    double rhsicr = 0.0;

    void ToJson(Json::Value& out) const;
    void FromJson(const Json::Value& in);
};

struct ThermalConditionsPair
{
    ThermalConditions internal;
    ThermalConditions external;

    void ToJson(Json::Value& out) const;
    void FromJson(const Json::Value& in);
};

struct ThermalCutPlane
{
    Point3DKV a;
    Point3DKV normal;

    // The host's plane a·x + b·y + c·z + d.
    static ThermalCutPlane FromPlane(double a, double b, double c, double d);
    void ToJson(Json::Value& out) const;
    void FromJson(const Json::Value& in);
};

struct ConversionReport
{
    // The numbers are written out because conversion_result holds them as a plain int. Success has
    // two values, 0 and 1, so a comparison with kOk alone misses kOkCuttedOut.
    enum Result
    {
        kOk = 0,
        kOkCuttedOut = 1,
        kNotPerpendicular = 2,
        kNotPerpendicularWithScene = 3
    };
    enum CutState
    {
        kNone = 0,
        kCutOut = 1,
        kCutPartially = 2
    };
    // Non-zero does not mean perpendicular: kNotInPerpSystem is 3.
    enum Perpendicular
    {
        kNotPerp = 0,
        kPerpAsWall = 1,
        kPerpAsSlab = 2,
        kNotInPerpSystem = 3
    };
    enum Collision
    {
        kNotColliding = 0,
        kCollidingOnce = 1,
        kCollidingMultiple = 2
    };

    // A fresh report reads as kOk, kNone, kNotPerp and kNotColliding until it is filled.
    int conversion_result = 0;
    int cut_state = 0;
    int perpendicular = 0;
    double deviation = 0.0;
    int collision = 0;
    int32_t shape_id = 0;

    void ToJson(Json::Value& out) const;
    void FromJson(const Json::Value& in);
};

struct ThermalModel
{
    std::vector<Shape3DP> shapes;
    std::vector<ThermalMaterial> materials;
    std::vector<ThermalCutPlane> cut_planes;
    std::map<std::string, std::string> thermal_properties;
    std::vector<ThermalConditionsPair> sandwich_properties;
    std::string project_name;
    std::string signer = "Korvel";
    std::vector<Block3D> blocks;
    // Both lists hold the same type, so a boundary's side is told by the list alone.
    std::vector<Boundary3D> outside_boundaries;
    std::vector<Boundary3D> inside_boundaries;
    std::vector<ConversionReport> report;

    void ToJson(Json::Value& out) const;
    void FromJson(const Json::Value& in);
};
