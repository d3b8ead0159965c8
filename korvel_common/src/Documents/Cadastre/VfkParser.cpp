/*
 * Loads a semicolon-separated VFK text file into memory and fills a VfkData model from it in one
 * pass. The second character of each line selects its role: header, block definition or data row.
 * A definition stores the column positions that the following rows are read with. Point rows come
 * first in the chain: they build tables and ordered reference lists under hashed ids, and later
 * feature rows look those lists up, so the order of blocks in the file matters. Fields are views
 * into the loaded buffer and are copied or converted before they go into the model.
 */
#include "Documents/Cadastre/VfkParser.h"

#include "Foundation/CKVLogger.h"
#include "Foundation/MKVProgressListener.h"
#include "Utils/CUtils.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

namespace {

// Tags for the blocks that GetBlockCode recognises. kKatuze is known by name, but ParseFile skips
// its rows just as it does for kOther.
enum BlockCode
{
    kOther = 0,
    kKatuze = 10,
    kSobr = 101,
    kSbp = 102,
    kSbm = 103,
    kHp = 113,
    kOp = 114,
    kOb = 125,
    kDpm = 136,
    kHbpej = 157,
    kObpej = 158,
    kTypbud = 200,
    kBud = 210,
    kObdebo = 230,
};

using RefList = std::vector<VfkPointRef>;
using ListMap = std::unordered_map<uint64_t, RefList>;

// Holds values at the int32 limits instead of letting them wrap: 3000000000 becomes 2147483647.
int32_t ToInt32(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// Sizes and angles are floats in the model; values beyond a float's range
// are held at its limits.
float ToFloat(double value)
{
    constexpr double kMax = std::numeric_limits<float>::max();
    // ToNumber returns infinity for numbers too large for a double, and this turns it into the
    // largest float. NaN fails both comparisons and passes through.
    if (value > kMax)
        return std::numeric_limits<float>::max();
    if (value < -kMax)
        return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

std::string Copy(std::string_view field) { return std::string(field); }

// Everything one reading keeps besides the model.
struct Reading
{
    explicit Reading(VfkData& model) : data(model) {}

    VfkData& data;
    std::string codePage;
    int block = kOther;
    VfkParser::Fields fields;

    // This and the structs below keep the column positions from the latest definition of each
    // block; -1 marks a column that the definition lacks.
    struct
    {
        int id = -1, x = -1, y = -1;
    } sobr;
    struct
    {
        int bp = -1, ordinal = -1, hp = -1, ob = -1, dpm = -1, connection = -1;
    } sbp;
    struct
    {
        int x = -1, y = -1, ordinal = -1, op = -1, dpm = -1, hbpej = -1;
    } sbm;
    struct
    {
        int id = -1, parcel1 = -1, parcel2 = -1, type = -1;
    } hp;
    struct
    {
        int parcel = -1, kind = -1;
        VfkParser::LabelColumns label;
    } op;
    struct
    {
        int id = -1, building = -1, kind = -1;
        VfkParser::LabelColumns label;
    } ob;
    struct
    {
        int id = -1, kind = -1;
        VfkParser::LabelColumns label;
    } dpm;
    struct
    {
        int id = -1, code1 = -1, code2 = -1;
    } hbpej;
    struct
    {
        int code = -1;
        VfkParser::LabelColumns label;
    } obpej;
    struct
    {
        int code = -1, name = -1, abbreviation = -1;
    } typbud;
    struct
    {
        int id = -1, type = -1, number = -1;
    } bud;
    struct
    {
        int building = -1, x = -1, y = -1;
    } obdebo;

    // Hashed SOBR id to the index AddPoint returned, so that SBP rows can refer to points by id.
    std::unordered_map<uint64_t, int32_t> pointIndex;
    // Reference lists in drawing order, keyed by the hashed id of the feature they belong to. SBP
    // rows fill the first three and SBM rows fill soilLists.
    ListMap parcelLists, buildingLists, mapLists, soilLists;
    // One flag for SBP (slot 0) and one for SBM (slot 1), so that a file full of bad ordinals logs
    // a single message per block.
    bool ordinalLogged[2] = {false, false};

    // Map texts in the file's code page; a UTF-8 file or one without a code
    // page is taken as it is.
    const std::string* MapCodePage() const { return codePage.empty() || codePage == "UTF-8" ? nullptr : &codePage; }

    // A text of the file as it goes into the map (soil-unit codes are the
    // ids of their paths).
    std::string MapText(std::string_view text) const
    {
        const std::string* page = MapCodePage();
        return page ? VfkParser::ConvertText(std::string(text), *page) : std::string(text);
    }
};

// Callers chain these with &&, so the first missing column is logged and the rest are not tested.
// The false result ends the whole reading.
bool Require(const char* block, const char* column, int position)
{
    if (position >= 0)
        return true;
    CKVLogger::Log(true, __FILE__, __LINE__, __func__,
                   TFormatPackage("VfkParser::ParseFile: the block \"{0}\" has no column \"{1}\"", std::string(block),
                                  std::string(column)));
    return false;
}

// Blocks without text or reference point pass false, which leaves -1 there; ParseLabel then keeps
// the text unset and uses reference point 1.
void FindLabelColumns(const VfkParser::Fields& f, VfkParser::LabelColumns& c, bool text, bool reference)
{
    c.type = VfkParser::FindColumn(f, "TYPPPD_KOD");
    c.text = text ? VfkParser::FindColumn(f, "TEXT") : -1;
    c.angle = VfkParser::FindColumn(f, "UHEL");
    c.size = VfkParser::FindColumn(f, "VELIKOST");
    c.reference = reference ? VfkParser::FindColumn(f, "VZTAZNY_BOD") : -1;
    c.x = VfkParser::FindColumn(f, "SOURADNICE_X");
    c.y = VfkParser::FindColumn(f, "SOURADNICE_Y");
}

// Reads a block definition; false when a required column is missing.
bool DefineBlock(Reading& r)
{
    const VfkParser::Fields& f = r.fields;
    auto col = [&](const char* name) { return VfkParser::FindColumn(f, name); };
    switch (r.block) {
    case kSobr:
        r.sobr = {col("ID"), col("SOURADNICE_X"), col("SOURADNICE_Y")};
        return Require("SOBR", "ID", r.sobr.id) && Require("SOBR", "SOURADNICE_X", r.sobr.x) &&
               Require("SOBR", "SOURADNICE_Y", r.sobr.y);
    case kSbp:
        r.sbp = {col("BP_ID"),  col("PORADOVE_CISLO_BODU"), col("HP_ID"), col("OB_ID"),
                 col("DPM_ID"), col("PARAMETRY_SPOJENI")};
        // Just the point id and the ordinal are required; ReadRow tests the other positions for -1
        // before using them.
        return Require("SBP", "BP_ID", r.sbp.bp) && Require("SBP", "PORADOVE_CISLO_BODU", r.sbp.ordinal);
    case kSbm:
        r.sbm = {col("SOURADNICE_X"), col("SOURADNICE_Y"), col("PORADOVE_CISLO_BODU"),
                 col("OP_ID"),        col("DPM_ID"),       col("HBPEJ_ID")};
        return Require("SBM", "SOURADNICE_X", r.sbm.x) && Require("SBM", "SOURADNICE_Y", r.sbm.y) &&
               Require("SBM", "PORADOVE_CISLO_BODU", r.sbm.ordinal);
    case kHp:
        r.hp = {col("ID"), col("PAR_ID_1"), col("PAR_ID_2"), col("TYPPPD_KOD")};
        // The last test demands that an SBP definition was read before this one, because HP rows
        // take their points from lists that SBP rows have filled. An HP block that comes first
        // fails the reading.
        return Require("HP", "PAR_ID_1", r.hp.parcel1) && Require("HP", "PAR_ID_2", r.hp.parcel2) &&
               Require("HP", "TYPPPD_KOD", r.hp.type) && Require("SBP", "BP_ID", r.sbp.bp);
    case kOp:
        r.op.parcel = col("PAR_ID");
        r.op.kind = col("OPAR_TYPE");
        FindLabelColumns(f, r.op.label, true, true);
        return Require("OP", "PAR_ID", r.op.parcel) && Require("OP", "OPAR_TYPE", r.op.kind) &&
               Require("OP", "TYPPPD_KOD", r.op.label.type);
    case kOb:
        r.ob.id = col("ID");
        r.ob.building = col("BUD_ID");
        r.ob.kind = col("OBRBUD_TYPE");
        FindLabelColumns(f, r.ob.label, false, false);
        return Require("OB", "ID", r.ob.id) && Require("OB", "BUD_ID", r.ob.building) &&
               Require("OB", "OBRBUD_TYPE", r.ob.kind) && Require("OB", "TYPPPD_KOD", r.ob.label.type);
    case kDpm:
        r.dpm.id = col("ID");
        r.dpm.kind = col("DPM_TYPE");
        FindLabelColumns(f, r.dpm.label, true, true);
        return Require("DPM", "ID", r.dpm.id) && Require("DPM", "TYPPPD_KOD", r.dpm.label.type) &&
               Require("DPM", "DPM_TYPE", r.dpm.kind);
    case kHbpej:
        r.hbpej = {col("ID"), col("BPEJ_KOD_HRANICE_1"), col("BPEJ_KOD_HRANICE_2")};
        return Require("HBPEJ", "ID", r.hbpej.id) && Require("HBPEJ", "BPEJ_KOD_HRANICE_1", r.hbpej.code1) &&
               Require("HBPEJ", "BPEJ_KOD_HRANICE_2", r.hbpej.code2);
    case kObpej:
        r.obpej.code = col("BPEJ_KOD");
        FindLabelColumns(f, r.obpej.label, true, true);
        return Require("OBPEJ", "BPEJ_KOD", r.obpej.code);
    case kTypbud:
        r.typbud = {col("KOD"), col("NAZEV"), col("ZKRATKA")};
        return Require("TYPBUD", "KOD", r.typbud.code) && Require("TYPBUD", "NAZEV", r.typbud.name);
    case kBud:
        r.bud = {col("ID"), col("TYPBUD_KOD"), col("CISLO_DOMOVNI")};
        return Require("BUD", "ID", r.bud.id) && Require("BUD", "TYPBUD_KOD", r.bud.type);
    case kObdebo:
        r.obdebo = {col("BUD_ID"), col("SOURADNICE_X"), col("SOURADNICE_Y")};
        return Require("OBDEBO", "BUD_ID", r.obdebo.building);
    default: return true;
    }
}

// Files ref at ordinal - 1 of the list, lengthening it with missing points.
// Ordinals below 1 or far beyond the list's end file nothing.
void File(Reading& r, ListMap& lists, uint64_t key, int64_t ordinal, const VfkPointRef& ref, int logSlot,
          const char* block)
{
    // Creates the list if the key is new, which is why the refusal below has to clean up.
    RefList& list = lists[key];
    // With 3 points in the list, ordinal 4 leaves a gap of 0 and ordinal 6 a gap of 2. The bound
    // stops one wild ordinal from allocating a huge list, and testing for below 1 first keeps the
    // subtraction from overflowing on the smallest integer.
    if (ordinal < 1 || ordinal - 1 - static_cast<int64_t>(list.size()) > VfkParser::kMaxOrdinalGap) {
        // Removes the list just created, so that FindList reports no list instead of an empty one.
        if (list.empty())
            lists.erase(key);
        if (!r.ordinalLogged[logSlot]) {
            r.ordinalLogged[logSlot] = true;
            CKVLogger::Log(true, __FILE__, __LINE__, __func__,
                           TFormatPackage("VfkParser::ParseFile: rows of the block \"{0}\" with an ordinal below 1 "
                                          "or more than {1} points beyond their list are left out",
                                          std::string(block), static_cast<int64_t>(VfkParser::kMaxOrdinalGap)));
        }
        return;
    }
    const auto position = static_cast<size_t>(ordinal - 1);
    if (position >= list.size())
        list.resize(position + 1, VfkPointRef{});
    // A repeated ordinal replaces the earlier reference.
    list[position] = ref;
}

const RefList* FindList(const ListMap& lists, std::string_view id)
{
    auto found = lists.find(VfkParser::HashId(id));
    return found == lists.end() ? nullptr : &found->second;
}

// Reads one data row with the positions DefineBlock stored for the current block. Rows that refer
// to something not read so far are mostly skipped silently, so points must precede references and
// references must precede features.
void ReadRow(Reading& r)
{
    const VfkParser::Fields& f = r.fields;
    VfkData& data = r.data;
    switch (r.block) {
    case kSobr: {
        // The axes are swapped and negated: SOURADNICE_Y 750000 and SOURADNICE_X 1040000 become x
        // -750000 and y -1040000. Labels, SBM points and house numbers use the same turn and must
        // stay in step with it.
        const int32_t index = data.AddPoint(-VfkParser::ToNumber(f[r.sobr.y]), -VfkParser::ToNumber(f[r.sobr.x]));
        // A repeated id leads to its newest point from here on.
        r.pointIndex[VfkParser::HashId(f[r.sobr.id])] = index;
        break;
    }
    case kSbp: {
        VfkPointRef ref;
        auto found = r.pointIndex.find(VfkParser::HashId(f[r.sbp.bp]));
        // When the point is unknown the default reference is still filed below, so that the
        // ordinal stays occupied and the later points keep their places.
        if (found != r.pointIndex.end()) {
            ref.pointIndex = found->second;
            if (r.sbp.connection >= 0)
                VfkParser::ParseConnection(f[r.sbp.connection], ref.connectionCode, ref.parameter);
        }
        const int64_t ordinal = VfkParser::ToInteger(f[r.sbp.ordinal]);
        const std::pair<int, ListMap*> targets[] = {
            {r.sbp.hp, &r.parcelLists}, {r.sbp.ob, &r.buildingLists}, {r.sbp.dpm, &r.mapLists}};
        // One row may belong to several features, so it is filed under each of the three columns
        // that is filled in.
        for (const auto& [column, lists] : targets) {
            if (column >= 0 && !f[column].empty())
                File(r, *lists, VfkParser::HashId(f[column]), ordinal, ref, 0, "SBP");
        }
        break;
    }
    case kSbm: {
        VfkPointRef ref;
        // SBM rows carry their own coordinates, so each row adds a point instead of looking one
        // up, and the connection code keeps its default.
        ref.pointIndex = data.AddPoint(-VfkParser::ToNumber(f[r.sbm.y]), -VfkParser::ToNumber(f[r.sbm.x]));
        const int64_t ordinal = VfkParser::ToInteger(f[r.sbm.ordinal]);
        // Unlike SBP, the row goes to one list only: the first filled column in this order wins.
        for (int column : {r.sbm.op, r.sbm.dpm, r.sbm.hbpej}) {
            if (column >= 0 && !f[column].empty()) {
                File(r, r.soilLists, VfkParser::HashId(f[column]), ordinal, ref, 1, "SBM");
                break;
            }
        }
        break;
    }
    case kHp:
        if (const RefList* list = FindList(r.parcelLists, f[r.hp.id]))
            data.AddParcelBoundary(*list, Copy(f[r.hp.parcel1]), Copy(f[r.hp.parcel2]),
                                   ToInt32(VfkParser::ToInteger(f[r.hp.type])));
        break;
    case kOp: {
        VfkParcel* parcel = data.FindParcel(Copy(f[r.op.parcel]));
        // A label does not create a parcel; rows for an unknown one are dropped.
        if (!parcel)
            break;
        VfkLabel label = VfkParser::ParseLabel(f, r.op.label, r.MapCodePage());
        const std::string_view kind = VfkParser::Stripped(f[r.op.kind]);
        // A later PC or ZDP row replaces the earlier label, while PPC labels collect. SPC rows
        // count only with type 1033, and just their position and angle are kept.
        if (kind == "PC")
            parcel->number = std::move(label);
        else if (kind == "PPC")
            parcel->furtherLabels.push_back(std::move(label));
        else if (kind == "SPC" && label.typeCode == 1033)
            parcel->AddArrow(label.x, label.y, label.angle);
        else if (kind == "ZDP")
            parcel->landUseSymbol = std::move(label);
        break;
    }
    case kOb: {
        VfkBuilding& building = data.GetBuilding(Copy(f[r.ob.building]));
        const std::string_view kind = VfkParser::Stripped(f[r.ob.kind]);
        if (kind == "ZDB") {
            // No code page is needed, because DefineBlock looks up no text column for OB.
            building.symbol = VfkParser::ParseLabel(f, r.ob.label, nullptr);
        } else if (kind == "OB") {
            if (const RefList* list = FindList(r.buildingLists, f[r.ob.id]))
                building.outlines.push_back(data.AddBuildingOutline(*list));
        }
        break;
    }
    case kDpm: {
        const std::string_view kind = VfkParser::Stripped(f[r.dpm.kind]);
        // TPP and BPP rows are texts on the map. Of the other kinds only type 21800 is drawn, as a
        // line whose points SBP rows filed under this row's id.
        if (kind == "TPP" || kind == "BPP") {
            data.AddMapLabel(VfkParser::ParseLabel(f, r.dpm.label, r.MapCodePage()));
        } else if (VfkParser::ToInteger(f[r.dpm.label.type]) == 21800) {
            if (const RefList* list = FindList(r.mapLists, f[r.dpm.id]))
                data.AddMapLine(*list, 21800);
        }
        break;
    }
    case kHbpej:
        // The two codes are stripped and converted exactly as in the OBPEJ case, because FindBpej
        // there has to match the same text.
        if (const RefList* list = FindList(r.soilLists, f[r.hbpej.id]))
            data.AddBpejBoundary(*list, r.MapText(VfkParser::Stripped(f[r.hbpej.code1])),
                                 r.MapText(VfkParser::Stripped(f[r.hbpej.code2])));
        break;
    case kObpej:
        if (VfkBpej* unit = data.FindBpej(r.MapText(VfkParser::Stripped(f[r.obpej.code]))))
            unit->labels.push_back(VfkParser::ParseLabel(f, r.obpej.label, r.MapCodePage()));
        break;
    case kTypbud: {
        // Type names follow the code page even when none is named (the
        // system's code page then).
        auto convert = [&](std::string_view text) {
            std::string value = Copy(VfkParser::Stripped(text));
            return r.codePage == "UTF-8" ? value : VfkParser::ConvertText(value, r.codePage);
        };
        data.SetBuildingType(ToInt32(VfkParser::ToInteger(f[r.typbud.code])), convert(f[r.typbud.name]),
                             r.typbud.abbreviation >= 0 ? convert(f[r.typbud.abbreviation]) : std::string());
        break;
    }
    case kBud: {
        VfkBuilding& building = data.GetBuilding(Copy(f[r.bud.id]));
        std::string number = Copy(f[r.bud.number]);
        if (const std::string* codePage = r.MapCodePage())
            number = VfkParser::ConvertText(number, *codePage);
        building.houseNumber.text = std::move(number);
        building.typeCode = ToInt32(VfkParser::ToInteger(f[r.bud.type]));
        break;
    }
    case kObdebo:
        if (!f[r.obdebo.building].empty()) {
            VfkBuilding& building = data.GetBuilding(Copy(f[r.obdebo.building]));
            // Sets the position only, while BUD rows set the text and the type, so the two blocks
            // do not overwrite each other.
            building.houseNumber.x = -VfkParser::ToNumber(f[r.obdebo.y]);
            building.houseNumber.y = -VfkParser::ToNumber(f[r.obdebo.x]);
        }
        break;
    default: break;
    }
}

// The whole file with two zero bytes after it; false when it cannot be read.
bool LoadFile(const std::wstring& path, std::unique_ptr<char[]>& buffer, uint64_t& size)
{
    const std::string narrow = CUtils::WstringToStringUTF8(CUtils::ToSystemPath(path));
    struct stat info;
    if (::stat(narrow.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    // The deleter closes the file on every return path below.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(narrow.c_str(), "rb"), &std::fclose);
    if (!file)
        return false;
    size = static_cast<uint64_t>(info.st_size);
    // An empty file counts as unreadable, so ParseFile returns false for it.
    if (size == 0)
        return false;
    buffer.reset(new char[size + 2]);
    if (std::fread(buffer.get(), 1, size, file.get()) != size)
        return false;
    buffer[size] = buffer[size + 1] = '\0';
    return true;
}

} // namespace

bool VfkParser::Parse(const std::wstring& path, VfkData& data, MKVProgressListener* listener)
{
    return ParseFile(path, data, listener);
}

bool VfkParser::ParseFile(const std::wstring& path, VfkData& data, MKVProgressListener* listener)
{
    std::unique_ptr<char[]> buffer;
    uint64_t size = 0;
    if (!LoadFile(path, buffer, size))
        return false;
    // Cleared only once the file is loaded, so an unreadable file leaves the old model intact. A
    // missing column or a cancelled reading returns later, with the model partly filled and
    // Finalize not run.
    data.Clear(size);

    Reading r(data);
    char* cursor = buffer.get();
    char* end = buffer.get() + size;
    uint64_t lineCount = 0;
    while (cursor < end) {
        char* line = nullptr;
        uint64_t length = 0;
        // When SafeGetlineFast returns false, the length is cut at the first zero byte; LoadFile
        // left two of them behind the text as a stop.
        if (!CUtils::SafeGetlineFast(cursor, end, line, length))
            length = strnlen(line, static_cast<size_t>(length));
        ++lineCount;
        // Reports every 1000 lines to keep the cost low; a false answer from the listener cancels
        // the reading.
        if (lineCount % 1000 == 0 && listener && cursor > buffer.get()) {
            const auto consumed = static_cast<double>(cursor - buffer.get());
            if (!listener->SetProgressValue(consumed, static_cast<double>(size), 0))
                return false;
        }
        // Shorter lines have no character at index 1 to choose a case by.
        if (length < 2)
            continue;
        const std::string_view text(line, static_cast<size_t>(length));
        switch (text[1]) {
        case 'H':
            SplitFields(text, r.fields);
            // The first two characters are the line's mark, so the keyword is compared from index
            // 2 and the code page is the field after it, without its quotes.
            if (r.fields[0].size() >= 2 && r.fields[0].substr(2) == "CODEPAGE")
                r.codePage = Copy(Stripped(r.fields[1]));
            break;
        case 'B': {
            // The name runs from index 2 to the first semicolon, or to the end if there is none.
            // In &BSBP;ID the semicolon is at 5, so 5 - 2 = 3 characters give SBP.
            const std::string_view name =
                text.substr(2, text.find(';') == std::string_view::npos ? std::string_view::npos : text.find(';') - 2);
            // Set for unknown blocks as well, so that their rows are skipped and not read with the
            // previous block's columns.
            r.block = GetBlockCode(name);
            if (r.block == kOther || r.block == kKatuze)
                break;
            SplitFields(text, r.fields);
            if (!DefineBlock(r))
                return false;
            break;
        }
        case 'D':
            if (r.block == kOther || r.block == kKatuze)
                break;
            // In definitions and rows alike, field 0 holds the line mark and block name, so a
            // position found in the definition fits the row without an offset.
            SplitFields(text, r.fields);
            ReadRow(r);
            break;
        default: break;
        }
    }
    // Frees the file text before Finalize runs, since the model has its own strings by now.
    buffer.reset();
    data.Finalize();
    return true;
}

// Fills fields with views into line, so they are valid only while the line's buffer is. The text
// a;;b gives three fields, the middle one empty; anything after the first kMaxFields fields is
// dropped.
void VfkParser::SplitFields(std::string_view line, Fields& fields)
{
    fields.count = 0;
    size_t start = 0;
    while (fields.count < kMaxFields) {
        const size_t separator = line.find(';', start);
        if (separator == std::string_view::npos) {
            fields.items[fields.count++] = line.substr(start);
            return;
        }
        fields.items[fields.count++] = line.substr(start, separator - start);
        start = separator + 1;
    }
}

// Multiplies, then xors each byte, like FNV-1 but in 64 bits. The raw field is hashed, quotes and
// blanks included, so an id must be written the same way in every block to match.
uint64_t VfkParser::HashId(std::string_view field)
{
    uint64_t hash = 2166136261ULL;
    for (char c : field) {
        hash *= 16777619ULL;
        // The cast through signed char makes bytes above 127 sign-extend on every platform,
        // whether plain char is signed or not.
        hash ^= static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
    }
    return hash;
}

int VfkParser::GetBlockCode(std::string_view name)
{
    static const std::pair<std::string_view, int> kCodes[] = {
        {"SOBR", kSobr},     {"SBP", kSbp},       {"SBM", kSbm},       {"HP", kHp},       {"OP", kOp},
        {"OB", kOb},         {"KATUZE", kKatuze}, {"DPM", kDpm},       {"HBPEJ", kHbpej}, {"OBPEJ", kObpej},
        {"TYPBUD", kTypbud}, {"BUD", kBud},       {"OBDEBO", kObdebo},
    };
    // Exact comparison: lower case or a trailing blank makes the block unknown.
    for (const auto& [block, code] : kCodes) {
        if (block == name)
            return code;
    }
    return kOther;
}

int VfkParser::FindColumn(const Fields& definition, std::string_view name)
{
    for (int i = 0; i < definition.count; ++i) {
        std::string_view column = definition.items[i];
        // A definition column holds a name, a blank and a type, so BP_ID N30 is cut to BP_ID.
        // Without a blank find returns npos and the whole field is kept.
        column = column.substr(0, column.find(' '));
        if (column == name)
            return i;
    }
    return -1;
}

// Removes the quotes and reads the leading number. A field of 16 gives code 16; 15 gives 15; 15
// 2.50 gives 152 with parameter 2.5, which WriteOutlinePath takes as a radius; 99 gives 17.
void VfkParser::ParseConnection(std::string_view field, int32_t& code, double& parameter)
{
    std::string text;
    text.reserve(field.size());
    for (char c : field) {
        if (c != '"')
            text.push_back(c);
    }
    // The result for empty, unreadable, overflowing or unlisted codes, set first so that the early
    // return needs nothing more.
    code = 17;
    parameter = 0;
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // std::from_chars does not accept a plus sign, so it is skipped by hand.
    if (i < text.size() && text[i] == '+')
        ++i;
    int64_t n = 0;
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), n);
    if (result.ec != std::errc())
        return;
    const size_t next = static_cast<size_t>(result.ptr - text.data());
    if (n == 15 && next < text.size() && text[next] == ' ') {
        code = 152;
        parameter = ToNumber(std::string_view(text).substr(next + 1));
        return;
    }
    if (n == 3 || n == 4 || n == 11 || n == 15 || n == 16)
        code = static_cast<int32_t>(n);
}

std::string VfkParser::ConvertText(const std::string& text, const std::string& codePage)
{
    return CUtils::ConvertToUTF8(text, codePage.c_str());
}

VfkLabel VfkParser::ParseLabel(const Fields& row, const LabelColumns& c, const std::string* codePage)
{
    VfkLabel label;
    label.typeCode = ToInt32(ToInteger(row[c.type]));
    if (c.text >= 0) {
        // The quotes come off before the conversion, while they are still the first and last bytes
        // of the field.
        label.text = Copy(Stripped(row[c.text]));
        if (codePage)
            label.text = ConvertText(label.text, *codePage);
    }
    // Same swapped and negated axes as for the points, so that labels land on the map they belong
    // to.
    label.x = -ToNumber(row[c.y]);
    label.y = -ToNumber(row[c.x]);
    if (c.angle >= 0) {
        const float gon = ToFloat(ToNumber(row[c.angle]));
        // 400 gon make 360 degrees, so 100 gon become 90. The zero case also turns a negative zero
        // into a plain one.
        label.angle = gon == 0 ? 0.0f : ToFloat(gon * 0.9);
    }
    // Blocks without a size or reference column get 1 for each.
    label.size = c.size >= 0 ? ToFloat(ToNumber(row[c.size])) : 1.0f;
    label.referencePoint = c.reference >= 0 ? ToInt32(ToInteger(row[c.reference])) : 1;
    return label;
}

namespace {

// Skips leading white space and takes one sign, reporting it separately, so that both number
// readers treat signs alike.
std::string_view SkipBlanks(std::string_view field, bool& negative)
{
    size_t i = 0;
    while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i])))
        ++i;
    negative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
        negative = field[i] == '-';
        ++i;
    }
    return field.substr(i);
}

} // namespace

double VfkParser::ToNumber(std::string_view field)
{
    bool negative = false;
    const std::string_view rest = SkipBlanks(field, negative);
    // One sign is already gone, so a second one makes the field invalid. Without this test
    // from_chars would accept the minus in +-5.
    if (rest.empty() || rest[0] == '+' || rest[0] == '-')
        return 0;
    double value = 0;
    // from_chars ignores the locale, so the decimal sign is a point on every system. Trailing text
    // is ignored: 12.5m reads as 12.5.
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        value = std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        return 0;
    }
    return negative ? -value : value;
}

int64_t VfkParser::ToInteger(std::string_view field)
{
    bool negative = false;
    const std::string_view rest = SkipBlanks(field, negative);
    if (rest.empty() || rest[0] == '+' || rest[0] == '-')
        return 0;
    // Reads the magnitude as unsigned and applies the sign at the end. Empty or non-numeric fields
    // give 0, which File refuses as an ordinal, and 12.7 gives 12.
    uint64_t value = 0;
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    if (result.ec != std::errc())
        return 0;
    // Magnitudes between the signed and unsigned limits are held at the limit, so the cast and the
    // negation below cannot overflow. The smallest int64 also takes this way and comes out exact.
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    const auto signedValue = static_cast<int64_t>(value);
    return negative ? -signedValue : signedValue;
}

// Drops the first and last character without checking that they are quotes, so it suits quoted
// fields only: unquoted ABCD would become BC. Fields shorter than two characters come back
// unchanged.
std::string_view VfkParser::Stripped(std::string_view field)
{
    if (field.size() < 2)
        return field;
    return field.substr(1, field.size() - 2);
}
