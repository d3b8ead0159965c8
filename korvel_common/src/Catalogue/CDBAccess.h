#pragma once

#include "Catalogue/CatalogueRecords.h"
#include "Foundation/Database.h"
#include "Foundation/KorvelExport.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

class KorvelUserData;
struct sqlite3;
struct sqlite3_stmt;

// What the store returns for one stored building material: the material,
// the surface material its cut material names, and the surface file.
struct KORVEL_API BuildingMaterialStructDefinition : BuildingMaterialStruct
{
    MaterialStruct surface;
    std::wstring surface_file;
    bool flag = false;
};

struct KORVEL_API CompositeStructDefinition : CompositeStruct
{
    std::vector<BuildingMaterialStructDefinition> building_materials;
};

struct KORVEL_API CompositeStructWrapper
{
    int id = 0;
    std::string korvel_id;
    std::string name;
};

// The local material catalogue: building materials with free attributes,
// composites ("sandwich") with layers and line layers, named user-data
// documents and the composite manager's position, in one SQLite file.
// Failures go to the listener (level 1: SQLite's text) and are not thrown.
// One thread at a time may use a store.
// Each writing operation runs in one transaction: a failure leaves nothing
// of it behind.
class KORVEL_API CDBAccess
{
public:
    // Result of InsertSandwich's attempt: the name is stored with another
    // build-up.
    static constexpr int kOtherBuildUp = 21321;

    CDBAccess(std::wstring path, MDBAccessListener* listener);
    ~CDBAccess();
    CDBAccess(const CDBAccess&) = delete;
    CDBAccess& operator=(const CDBAccess&) = delete;

    bool IsOpen() const { return connection_ != nullptr; }
    const std::wstring& GetPath() const { return path_; }

    // --- Building materials and free attributes ---
    int InsertBuildingMaterial(const BuildingMaterialStruct& material, const std::vector<MaterialStruct>& surfaces,
                               const std::wstring& surfaceFile);
    int UpdateBuildingMaterial(const BuildingMaterialStructDefinition& record, bool unused);
    BuildingMaterialStructDefinition GetBuildingMaterial(int id);
    std::vector<int> GetBuildingMaterialIds();
    std::vector<BuildingMaterialStructDefinition> GetBuildingMaterialStructDefs();
    std::vector<FreeAttributeDef> GetFreeAttributes();

    static const BuildingMaterialStruct* GetBuildingMaterial(const std::vector<BuildingMaterialStruct>& list,
                                                             int index);
    static BuildingMaterialStructDefinition*
    GetBuildingMaterialStructDef(std::vector<BuildingMaterialStructDefinition>& list, int index);
    static const MaterialStruct* GetMaterial(const std::vector<MaterialStruct>& list, int index);

    // --- Composites ---
    // 0 added, 1 an identical one is stored; storedName gets the name used.
    int InsertSandwich(const CompositeStruct& composite, const std::vector<BuildingMaterialStruct>& materials,
                       std::string& storedName);
    CompositeStructDefinition GetSandwich(int id);
    CompositeStructDefinition GetSandwichByDozazeVU(std::wstring identifier);
    std::vector<CompositeStructWrapper> GetSandwiches();
    std::vector<CompositeStructWrapper> GetSandwichesByBuildingMaterialID(int id);
    int UpdateSandwich(CompositeStructDefinition& oldState, CompositeStructDefinition& newState);
    int RemoveSandwich(int id);

    // --- User data and dialog positions ---
    int GetKVUserData(KorvelUserData& document, const std::string& name);
    int SetKVUserData(const KorvelUserData& document, const std::string& name);
    int GetSandwichUserData(std::string identifier, KorvelUserData& document);
    int LoadSandwichDialogPosition(int& x, int& y);
    int StoreSandwichDialogPosition(int x, int y);

    // Colour packing of the colour columns: red in bits 16..23.
    static int64_t PackColor(const CatalogueColor& color);
    static CatalogueColor UnpackColor(int64_t value);
    // Reals are stored and compared at six significant digits.
    static double RoundReal(double value);

    using Value = std::variant<std::monostate, int64_t, double, std::string>;
    using Row = std::function<bool(sqlite3_stmt*)>; // false stops

    // The operations of one import in one transaction, so the file is
    // written once and not once per operation. Each operation keeps its own
    // all-or-nothing; what they wrote stays when the import ends (Commit or
    // the end of the scope) and is seen by other connections from then on.
    class KORVEL_API ImportTransaction
    {
    public:
        explicit ImportTransaction(CDBAccess& store);
        ~ImportTransaction();
        ImportTransaction(const ImportTransaction&) = delete;
        ImportTransaction& operator=(const ImportTransaction&) = delete;
        // SQLite's code of the commit (0 also without a transaction to end);
        // a failed commit is reported and leaves nothing of the import.
        int Commit();

    private:
        CDBAccess& store_;
        bool open_ = false;
    };

private:
    class Transaction;

    int OpenDatabase(const std::wstring& path);
    void Report(const char* text = nullptr);
    // Runs one statement with its values bound; each row goes to onRow.
    int Run(const char* sql, const Value* values, size_t count, const Row& onRow);
    int Run(const char* sql, std::initializer_list<Value> values, const Row& onRow = nullptr)
    {
        return Run(sql, values.begin(), values.size(), onRow);
    }
    int Run(const char* sql, const std::vector<Value>& values, const Row& onRow = nullptr)
    {
        return Run(sql, values.data(), values.size(), onRow);
    }
    // The first column of the first row as text ("" without a row or NULL).
    int QueryText(const char* sql, std::initializer_list<Value> values, std::string& out);
    int QueryInt(const char* sql, const Value* values, size_t count, int64_t& out, bool& found);
    int QueryInt(const char* sql, std::initializer_list<Value> values, int64_t& out, bool& found)
    {
        return QueryInt(sql, values.begin(), values.size(), out, found);
    }
    int QueryInt(const char* sql, const std::vector<Value>& values, int64_t& out, bool& found)
    {
        return QueryInt(sql, values.data(), values.size(), out, found);
    }

    // Stores the text under the name (replacing the text of that name) as
    // one operation.
    int WriteUserData(const std::string& text, const std::string& name);
    int TryInsertSandwich(const CompositeStruct& composite, const std::vector<BuildingMaterialStruct>& materials,
                          const std::string& candidate);
    bool ReadSandwich(const char* sql, const Value& key, CompositeStructDefinition& out);
    void ReadSandwichLayers(CompositeStructDefinition& out);
    void ReadSandwichLineLayers(CompositeStructDefinition& out);
    // inserted: the row InsertBuildingMaterial has just made (0: none), and
    // the changes counted before it.
    struct InsertedMaterial
    {
        int64_t id = 0;
        int64_t changesBefore = 0;
    };
    int WriteBuildingMaterialAttributes(const BuildingMaterialStruct& material, bool replaceValues,
                                        InsertedMaterial inserted);

    // Statements prepared once per connection and reset after each use; one
    // still running (a nested call of the same text) gets a fresh one.
    struct CachedStatement
    {
        sqlite3_stmt* statement = nullptr;
        bool busy = false;
    };
    struct TextHash
    {
        using is_transparent = void;
        // The length and the last bytes tell the few texts of a store apart
        // (they differ most at their ends); equal keys compare whole.
        size_t operator()(std::string_view text) const
        {
            const size_t tail = text.size() < 32 ? text.size() : 32;
            return std::hash<std::string_view>{}(text.substr(text.size() - tail)) ^ (text.size() * 0x9E3779B97F4A7C15u);
        }
    };

    MDBAccessListener* listener_ = nullptr;
    std::wstring path_;
    sqlite3* connection_ = nullptr;
    std::unordered_map<std::string, CachedStatement, TextHash, std::equal_to<>> statements_;
};
