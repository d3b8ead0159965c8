// The script layer over duktape. Duktape reports errors by long jumps, so
// everything that may throw runs inside duk_safe_call or duk_pcall, and no
// C++ object with a destructor lives in a frame a jump can cross. Safe
// functions see the whole stack: their arguments are the topmost values.
#include "browser/CefV8.h"

#include <duktape.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr const char* kKeep = "keep";
constexpr const char* kSelf = "self";
constexpr const char* kHandler = DUK_HIDDEN_SYMBOL("handler");
constexpr const char* kRelease = DUK_HIDDEN_SYMBOL("release");
constexpr const char* kBuffer = DUK_HIDDEN_SYMBOL("buffer");

thread_local std::vector<CefRefPtr<CefV8Context>> t_entered;

duk_context* Ctx(void* heap) { return static_cast<duk_context*>(heap); }

// Duktape keeps text as CESU-8: one three-byte form per UTF-16 unit above 0x7FF.
std::string ToCesu(const std::u16string& units)
{
    std::string out;
    out.reserve(units.size());
    for (char16_t c : units) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::u16string FromCesu(const char* text, size_t length)
{
    std::u16string out;
    out.reserve(length);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    while (p < end) {
        unsigned c = *p++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        uint32_t cp = more == 3 ? (c & 0x07) : more == 2 ? (c & 0x0F) : more == 1 ? (c & 0x1F) : c;
        for (int i = 0; i < more && p < end; ++i)
            cp = (cp << 6) | (*p++ & 0x3F);
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::u16string StringAt(duk_context* ctx, duk_idx_t index)
{
    duk_size_t length = 0;
    const char* text = duk_get_lstring(ctx, index, &length);
    return text ? FromCesu(text, length) : std::u16string();
}

void PushText(duk_context* ctx, const CefString& text)
{
    // Pushing copies the bytes: short ASCII text (names, keys) goes from
    // the stack.
    const std::u16string& units = text.ToString16();
    char ascii[128];
    if (units.size() <= sizeof ascii) {
        size_t i = 0;
        for (; i < units.size() && units[i] < 0x80; ++i)
            ascii[i] = static_cast<char>(units[i]);
        if (i == units.size()) {
            duk_push_lstring(ctx, ascii, i);
            return;
        }
    }
    const std::string cesu = ToCesu(units);
    duk_push_lstring(ctx, cesu.data(), cesu.size());
}

void FatalHandler(void*, const char* message)
{
    std::fprintf(stderr, "script engine fatal error: %s\n", message ? message : "");
    std::abort();
}

// The message of the error on top of the stack, as String(error) gives it.
CefRefPtr<CefV8Exception> TakeError(duk_context* ctx)
{
    duk_size_t length = 0;
    const char* text = duk_safe_to_lstring(ctx, -1, &length);
    CefRefPtr<CefV8Exception> exception = new CefV8Exception(CefString(FromCesu(text, length)));
    duk_pop(ctx);
    return exception;
}

void PushStash(duk_context* ctx, const char* name)
{
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, name);
    duk_remove(ctx, -2);
}

CefV8Context* ContextOf(duk_context* ctx)
{
    PushStash(ctx, kSelf);
    auto* context = static_cast<CefV8Context*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return context;
}

duk_ret_t SafeGetProp(duk_context* ctx, void*) // [obj key] -> [value]
{
    duk_get_prop(ctx, -2);
    return 1;
}

duk_ret_t SafeHasProp(duk_context* ctx, void*) // [obj key] -> [bool]
{
    duk_push_boolean(ctx, duk_has_prop(ctx, -2));
    return 1;
}

duk_ret_t SafePutProp(duk_context* ctx, void*) // [obj key value]
{
    duk_put_prop(ctx, -3);
    return 0;
}

duk_ret_t SafeDelProp(duk_context* ctx, void*) // [obj key] -> [bool]
{
    duk_push_boolean(ctx, duk_del_prop(ctx, -2));
    return 1;
}

duk_ret_t SafeDefProp(duk_context* ctx, void* flags) // [obj key value]
{
    duk_def_prop(ctx, -3, static_cast<duk_uint_t>(reinterpret_cast<uintptr_t>(flags)));
    return 0;
}

duk_ret_t SafeKeys(duk_context* ctx, void*) // [obj] -> [array of keys]
{
    duk_push_array(ctx);
    duk_enum(ctx, -2, DUK_ENUM_OWN_PROPERTIES_ONLY);
    duk_uarridx_t i = 0;
    while (duk_next(ctx, -1, 0))
        duk_put_prop_index(ctx, -3, i++);
    duk_pop(ctx);
    return 1;
}

duk_ret_t SafeInstanceOf(duk_context* ctx, void*) // [value ctor] -> [bool]
{
    duk_push_boolean(ctx, duk_instanceof(ctx, -2, -1));
    return 1;
}

bool InstanceOf(const CefV8Context& context, duk_idx_t index, CefV8Context::BuiltIn which)
{
    duk_context* ctx = Ctx(context.Heap());
    duk_dup(ctx, index);
    context.PushBuiltIn(which);
    bool result = duk_safe_call(ctx, SafeInstanceOf, nullptr, 2, 1) == DUK_EXEC_SUCCESS && duk_get_boolean(ctx, -1);
    duk_pop(ctx);
    return result;
}

duk_ret_t FunctionFinalizer(duk_context* ctx)
{
    if (duk_get_prop_string(ctx, 0, kHandler)) {
        if (auto* handler = static_cast<CefV8Handler*>(duk_get_pointer(ctx, -1)))
            handler->Release();
    }
    duk_pop(ctx);
    duk_del_prop_string(ctx, 0, kHandler);
    return 0;
}

duk_ret_t BufferFinalizer(duk_context* ctx)
{
    duk_get_prop_string(ctx, 0, kRelease);
    auto* callback = static_cast<CefV8ArrayBufferReleaseCallback*>(duk_get_pointer(ctx, -1));
    duk_get_prop_string(ctx, 0, kBuffer);
    void* buffer = duk_get_pointer(ctx, -1);
    duk_pop_2(ctx);
    duk_del_prop_string(ctx, 0, kRelease);
    if (callback) {
        callback->ReleaseBuffer(buffer);
        callback->Release();
    }
    return 0;
}

// Runs the handler; leaves the result or an error object on the stack.
bool CallHandler(duk_context* ctx)
{
    CefRefPtr<CefV8Context> context = ContextOf(ctx);
    duk_idx_t count = duk_get_top(ctx);
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, kHandler);
    auto* handler = static_cast<CefV8Handler*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    duk_get_prop_string(ctx, -1, "name");
    CefString name(StringAt(ctx, -1));
    duk_pop_2(ctx);

    CefV8ValueList arguments;
    for (duk_idx_t i = 0; i < count; ++i)
        arguments.push_back(CefV8Value::FromStack(context, i));
    duk_push_this(ctx);
    CefRefPtr<CefV8Value> receiver = CefV8Value::FromStack(context, -1);
    duk_pop(ctx);

    CefRefPtr<CefV8Value> retval;
    CefString exception;
    if (handler) {
        try {
            handler->Execute(name, receiver, arguments, retval, exception);
        } catch (const std::exception& e) {
            exception = CefString(std::string(e.what()));
        } catch (...) {
            exception = CefString("native function failed");
        }
    }
    if (!exception.empty()) {
        std::string cesu = ToCesu(exception.ToString16());
        duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", cesu.c_str());
        return false;
    }
    if (retval)
        retval->Push(ctx);
    else
        duk_push_undefined(ctx);
    return true;
}

duk_ret_t Trampoline(duk_context* ctx)
{
    if (!CallHandler(ctx))
        return duk_throw(ctx);
    return 1;
}

int32_t ToInt32(double value)
{
    if (!std::isfinite(value))
        return 0;
    double truncated = std::trunc(value);
    double modulo = std::fmod(truncated, 4294967296.0);
    if (modulo < 0)
        modulo += 4294967296.0;
    auto bits = static_cast<uint32_t>(modulo);
    return static_cast<int32_t>(bits);
}

} // namespace

// Pushes this value's object onto the stack of its heap; false when it is
// none or its context is gone.
bool CefV8Value::PushSelf(void*& heap) const
{
    if (!IsObject() || !context_ || !context_->IsValid())
        return false;
    heap = context_->Heap();
    Push(heap);
    return true;
}

namespace {

bool PushObject(const CefV8Value& value, duk_context*& ctx)
{
    void* heap = nullptr;
    if (!value.PushSelf(heap))
        return false;
    ctx = Ctx(heap);
    return true;
}

} // namespace

// ---- time ----

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yoe = year - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, int& month, int& day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2);
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Beyond this many seconds from 1970 the year no longer fits its field.
constexpr double kLargestTime = 6.7e16;

} // namespace

int cef_time_from_doublet(double time, cef_time_t* cefTime)
{
    if (!cefTime || !std::isfinite(time) || std::fabs(time) > kLargestTime)
        return 0;
    const double whole = std::floor(time);
    const auto seconds = static_cast<int64_t>(whole);
    const int64_t days = FloorDiv(seconds, 86400);
    const int64_t rest = seconds - days * 86400;
    int64_t year = 0;
    CivilFromDays(days, year, cefTime->month, cefTime->day_of_month);
    cefTime->year = static_cast<int>(year);
    cefTime->day_of_week = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    cefTime->hour = static_cast<int>(rest / 3600);
    cefTime->minute = static_cast<int>(rest / 60 % 60);
    cefTime->second = static_cast<int>(rest % 60);
    cefTime->millisecond = static_cast<int>(std::lround((time - whole) * 1000.0));
    if (cefTime->millisecond > 999)
        cefTime->millisecond = 999;
    return 1;
}

int cef_time_to_doublet(const cef_time_t* cefTime, double* time)
{
    if (!cefTime || !time)
        return 0;
    // Fields out of their ranges count on, as for timegm.
    const int64_t months = static_cast<int64_t>(cefTime->month) - 1;
    const int64_t year = static_cast<int64_t>(cefTime->year) + FloorDiv(months, 12);
    const int64_t month = months - FloorDiv(months, 12) * 12 + 1;
    const int64_t days = DaysFromCivil(year, month, 1) + cefTime->day_of_month - 1;
    const int64_t seconds = days * 86400 + static_cast<int64_t>(cefTime->hour) * 3600 +
                            static_cast<int64_t>(cefTime->minute) * 60 + cefTime->second;
    *time = static_cast<double>(seconds) + cefTime->millisecond / 1000.0;
    return 1;
}

// ---- contexts ----

CefV8Context::CefV8Context()
{
    duk_context* ctx = duk_create_heap(nullptr, nullptr, nullptr, nullptr, FatalHandler);
    heap_ = ctx;
    duk_push_heap_stash(ctx);
    // Held objects sit at small reused indices: the array stays dense.
    duk_push_array(ctx);
    held_ = duk_get_heapptr(ctx, -1);
    duk_put_prop_string(ctx, -2, kKeep);
    duk_push_pointer(ctx, this);
    duk_put_prop_string(ctx, -2, kSelf);
    // The built-ins as made, whatever the page later does to its globals.
    for (const char* name : {"Date", "ArrayBuffer", "JSON"}) {
        duk_get_global_string(ctx, name);
        duk_put_prop_string(ctx, -2, name);
    }
    duk_get_global_string(ctx, "Date");
    duk_get_prop_string(ctx, -1, "prototype");
    duk_get_prop_string(ctx, -1, "getTime");
    duk_put_prop_string(ctx, -4, "getTime");
    duk_pop_2(ctx);
    // Reachable from the stash: their pointers stay good.
    const char* builtIns[] = {"Date", "ArrayBuffer", "getTime"};
    for (int i = 0; i < 3; ++i) {
        duk_get_prop_string(ctx, -1, builtIns[i]);
        builtIns_[i] = duk_get_heapptr(ctx, -1);
        duk_pop(ctx);
    }
    duk_pop(ctx);
}

CefV8Context::~CefV8Context()
{
    // Finalizers run here: handlers and buffers are released.
    duk_destroy_heap(Ctx(heap_));
}

CefRefPtr<CefV8Context> CefV8Context::Create() { return new CefV8Context(); }

uint32_t CefV8Context::HoldObject(int index)
{
    duk_context* ctx = Ctx(heap_);
    const duk_idx_t at = duk_normalize_index(ctx, index);
    uint32_t place = places_;
    if (freePlaces_.empty()) {
        ++places_;
    } else {
        place = freePlaces_.back();
        freePlaces_.pop_back();
    }
    duk_push_heapptr(ctx, held_);
    duk_dup(ctx, at);
    duk_put_prop_index(ctx, -2, place);
    duk_pop(ctx);
    return place;
}

void CefV8Context::PushHeld(uint32_t place)
{
    duk_context* ctx = Ctx(heap_);
    duk_push_heapptr(ctx, held_);
    duk_get_prop_index(ctx, -1, place);
    duk_remove(ctx, -2);
}

void CefV8Context::PushBuiltIn(BuiltIn which) const
{
    duk_push_heapptr(Ctx(heap_), builtIns_[static_cast<int>(which)]);
}

void CefV8Context::DropObject(uint32_t place)
{
    duk_context* ctx = Ctx(heap_);
    duk_push_heapptr(ctx, held_);
    duk_push_undefined(ctx);
    duk_put_prop_index(ctx, -2, place);
    duk_pop(ctx);
    freePlaces_.push_back(place);
}

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() { return t_entered.empty() ? nullptr : t_entered.back(); }

CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() { return GetCurrentContext(); }

bool CefV8Context::InContext() { return !t_entered.empty(); }

bool CefV8Context::Enter()
{
    if (!valid_)
        return false;
    t_entered.emplace_back(this);
    return true;
}

bool CefV8Context::Exit()
{
    for (auto it = t_entered.rbegin(); it != t_entered.rend(); ++it) {
        if (it->get() == this) {
            t_entered.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

CefRefPtr<CefV8Value> CefV8Context::GetGlobal()
{
    if (!valid_)
        return nullptr;
    duk_context* ctx = Ctx(heap_);
    duk_push_global_object(ctx);
    CefRefPtr<CefV8Value> global = CefV8Value::FromStack(this, -1);
    duk_pop(ctx);
    return global;
}

bool CefV8Context::Eval(const CefString& code, const CefString& scriptUrl, int, CefRefPtr<CefV8Value>& retval,
                        CefRefPtr<CefV8Exception>& exception)
{
    retval = nullptr;
    exception = nullptr;
    if (!valid_) {
        exception = new CefV8Exception(CefString("context is not valid"));
        return false;
    }
    duk_context* ctx = Ctx(heap_);
    Enter();
    std::string source = ToCesu(code.ToString16());
    PushText(ctx, scriptUrl.empty() ? CefString("eval") : scriptUrl);
    bool ok = duk_pcompile_lstring_filename(ctx, DUK_COMPILE_EVAL, source.data(), source.size()) == 0 &&
              duk_pcall(ctx, 0) == DUK_EXEC_SUCCESS;
    if (ok) {
        retval = CefV8Value::FromStack(this, -1);
        duk_pop(ctx);
    } else {
        exception = TakeError(ctx);
    }
    Exit();
    return ok;
}

// ---- values ----

CefV8Value::~CefV8Value()
{
    if (context_ && IsObject())
        context_->DropObject(place_);
}

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() { return new CefV8Value(); }

CefRefPtr<CefV8Value> CefV8Value::CreateNull()
{
    CefRefPtr<CefV8Value> value = new CefV8Value();
    value->kind_ = Kind::Null;
    return value;
}

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool flag)
{
    CefRefPtr<CefV8Value> value = new CefV8Value();
    value->kind_ = Kind::Bool;
    value->number_ = flag ? 1 : 0;
    return value;
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t number) { return CreateDouble(number); }
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t number) { return CreateDouble(number); }

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double number)
{
    CefRefPtr<CefV8Value> value = new CefV8Value();
    value->kind_ = Kind::Number;
    value->number_ = number;
    return value;
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(CefString&& text)
{
    CefRefPtr<CefV8Value> value = new CefV8Value();
    value->kind_ = Kind::String;
    value->text_ = std::move(text);
    return value;
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& text)
{
    CefRefPtr<CefV8Value> value = new CefV8Value();
    value->kind_ = Kind::String;
    value->text_ = text;
    return value;
}

CefRefPtr<CefV8Value> CefV8Value::CreateDate(const CefTime& date)
{
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    double seconds = 0;
    if (!context || !context->IsValid() || !cef_time_to_doublet(&date, &seconds))
        return CreateNull();
    // The Date of the context as it was made, whatever the page did to its global since.
    duk_context* ctx = Ctx(context->Heap());
    context->PushBuiltIn(CefV8Context::BuiltIn::Date);
    duk_push_number(ctx, std::round(seconds * 1000.0));
    if (duk_pnew(ctx, 1) != DUK_EXEC_SUCCESS) {
        duk_pop(ctx);
        return CreateNull();
    }
    CefRefPtr<CefV8Value> value = Holding(context, -1, Kind::Date);
    duk_pop(ctx);
    return value;
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject(void*, void*)
{
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    if (!context || !context->IsValid())
        return CreateNull();
    duk_context* ctx = Ctx(context->Heap());
    duk_push_object(ctx);
    CefRefPtr<CefV8Value> value = Holding(context, -1, Kind::Object);
    duk_pop(ctx);
    return value;
}

CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length)
{
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    if (!context)
        return CreateNull();
    duk_context* ctx = Ctx(context->Heap());
    duk_push_array(ctx);
    if (length > 0) {
        duk_push_int(ctx, length);
        duk_put_prop_string(ctx, -2, "length");
    }
    CefRefPtr<CefV8Value> value = Holding(context, -1, Kind::Array);
    duk_pop(ctx);
    return value;
}

CefRefPtr<CefV8Value> CefV8Value::CreateArrayBuffer(void* buffer, size_t length,
                                                    CefRefPtr<CefV8ArrayBufferReleaseCallback> releaseCallback)
{
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    if (!context)
        return CreateNull();
    duk_context* ctx = Ctx(context->Heap());
    duk_push_external_buffer(ctx);
    duk_config_buffer(ctx, -1, buffer, length);
    duk_push_buffer_object(ctx, -1, 0, length, DUK_BUFOBJ_ARRAYBUFFER);
    duk_remove(ctx, -2);
    if (releaseCallback) {
        releaseCallback->AddRef();
        duk_push_pointer(ctx, releaseCallback.get());
        duk_put_prop_string(ctx, -2, kRelease);
        duk_push_pointer(ctx, buffer);
        duk_put_prop_string(ctx, -2, kBuffer);
        duk_push_c_function(ctx, BufferFinalizer, 1);
        duk_set_finalizer(ctx, -2);
    }
    CefRefPtr<CefV8Value> value = Holding(context, -1, Kind::ArrayBuffer);
    duk_pop(ctx);
    return value;
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name, CefRefPtr<CefV8Handler> handler)
{
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    if (!context)
        return CreateNull();
    duk_context* ctx = Ctx(context->Heap());
    duk_push_c_function(ctx, Trampoline, DUK_VARARGS);
    if (handler) {
        handler->AddRef();
        duk_push_pointer(ctx, handler.get());
        duk_put_prop_string(ctx, -2, kHandler);
        duk_push_c_function(ctx, FunctionFinalizer, 1);
        duk_set_finalizer(ctx, -2);
    }
    duk_push_string(ctx, "name");
    PushText(ctx, name);
    duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE);
    CefRefPtr<CefV8Value> value = Holding(context, -1, Kind::Function);
    duk_pop(ctx);
    return value;
}

CefRefPtr<CefV8Value> CefV8Value::FromStack(CefRefPtr<CefV8Context> context, int index)
{
    duk_context* ctx = Ctx(context->Heap());
    duk_idx_t at = duk_normalize_index(ctx, index);
    switch (duk_get_type(ctx, at)) {
    case DUK_TYPE_NULL: return CreateNull();
    case DUK_TYPE_BOOLEAN: return CreateBool(duk_get_boolean(ctx, at));
    case DUK_TYPE_NUMBER: return CreateDouble(duk_get_number(ctx, at));
    case DUK_TYPE_STRING: return CreateString(CefString(StringAt(ctx, at)));
    case DUK_TYPE_OBJECT:
    case DUK_TYPE_BUFFER:
    case DUK_TYPE_POINTER:
    case DUK_TYPE_LIGHTFUNC: break;
    default: return CreateUndefined();
    }
    Kind kind = Kind::Object;
    if (duk_is_function(ctx, at))
        kind = Kind::Function;
    else if (duk_is_array(ctx, at))
        kind = Kind::Array;
    else if (InstanceOf(*context, at, CefV8Context::BuiltIn::Date))
        kind = Kind::Date;
    else if (InstanceOf(*context, at, CefV8Context::BuiltIn::ArrayBuffer))
        kind = Kind::ArrayBuffer;
    return Holding(context, at, kind);
}

CefRefPtr<CefV8Value> CefV8Value::Holding(CefRefPtr<CefV8Context> context, int index, Kind kind)
{
    duk_context* ctx = Ctx(context->Heap());
    CefRefPtr<CefV8Value> value = new CefV8Value();
    value->kind_ = kind;
    value->object_ = duk_get_heapptr(ctx, index);
    value->place_ = context->HoldObject(index);
    value->context_ = std::move(context);
    return value;
}

void CefV8Value::Push(void* heap) const
{
    duk_context* ctx = Ctx(heap);
    switch (kind_) {
    case Kind::Undefined: duk_push_undefined(ctx); return;
    case Kind::Null: duk_push_null(ctx); return;
    case Kind::Bool: duk_push_boolean(ctx, number_ != 0); return;
    case Kind::Number: duk_push_number(ctx, number_); return;
    case Kind::String: PushText(ctx, text_); return;
    default: break;
    }
    if (!context_ || context_->Heap() != heap) {
        duk_push_undefined(ctx); // objects do not cross heaps
        return;
    }
    // Held by the context, so still there.
    if (object_)
        duk_push_heapptr(ctx, object_);
    else
        context_->PushHeld(place_);
}

bool CefV8Value::IsValid() const { return !IsObject() || (context_ && context_->IsValid()); }

bool CefV8Value::IsInt() const
{
    return kind_ == Kind::Number && std::trunc(number_) == number_ && number_ >= INT32_MIN && number_ <= INT32_MAX;
}

bool CefV8Value::IsUInt() const
{
    return kind_ == Kind::Number && std::trunc(number_) == number_ && number_ >= 0 && number_ <= UINT32_MAX;
}

bool CefV8Value::IsSame(CefRefPtr<CefV8Value> that) const
{
    if (!that || that->kind_ != kind_)
        return false;
    if (!IsObject())
        return that->number_ == number_ && that->text_ == text_;
    if (that->context_ != context_ || !context_)
        return false;
    duk_context* ctx = Ctx(context_->Heap());
    Push(ctx);
    that->Push(ctx);
    bool same = duk_strict_equals(ctx, -1, -2);
    duk_pop_2(ctx);
    return same;
}

int32_t CefV8Value::GetIntValue() const
{
    if (kind_ == Kind::Bool)
        return number_ != 0;
    return kind_ == Kind::Number ? ToInt32(number_) : 0;
}

uint32_t CefV8Value::GetUIntValue() const { return static_cast<uint32_t>(GetIntValue()); }

CefTime CefV8Value::GetDateValue() const
{
    CefTime time;
    duk_context* ctx = nullptr;
    if (kind_ != Kind::Date || !PushObject(*this, ctx))
        return time;
    context_->PushBuiltIn(CefV8Context::BuiltIn::GetTime);
    duk_swap_top(ctx, -2);
    if (duk_pcall_method(ctx, 0) == DUK_EXEC_SUCCESS && duk_is_number(ctx, -1))
        cef_time_from_doublet(duk_get_number(ctx, -1) / 1000.0, &time);
    duk_pop(ctx);
    return time;
}

bool CefV8Value::HasValue(const CefString& key)
{
    duk_context* ctx = nullptr;
    if (!PushObject(*this, ctx))
        return false;
    PushText(ctx, key);
    bool has = duk_safe_call(ctx, SafeHasProp, nullptr, 2, 1) == DUK_EXEC_SUCCESS && duk_get_boolean(ctx, -1);
    duk_pop(ctx);
    return has;
}

CefRefPtr<CefV8Value> CefV8Value::GetValue(const CefString& key)
{
    duk_context* ctx = nullptr;
    if (!PushObject(*this, ctx))
        return nullptr;
    PushText(ctx, key);
    if (duk_safe_call(ctx, SafeGetProp, nullptr, 2, 1) != DUK_EXEC_SUCCESS) {
        exception_ = TakeError(ctx);
        return nullptr;
    }
    CefRefPtr<CefV8Value> value = FromStack(context_, -1);
    duk_pop(ctx);
    return value;
}

CefRefPtr<CefV8Value> CefV8Value::GetValue(int index)
{
    duk_context* ctx = nullptr;
    if (index < 0 || !PushObject(*this, ctx))
        return nullptr;
    duk_push_uint(ctx, static_cast<duk_uint_t>(index));
    if (duk_safe_call(ctx, SafeGetProp, nullptr, 2, 1) != DUK_EXEC_SUCCESS) {
        exception_ = TakeError(ctx);
        return nullptr;
    }
    CefRefPtr<CefV8Value> value = FromStack(context_, -1);
    duk_pop(ctx);
    return value;
}

bool CefV8Value::SetValue(const CefString& key, CefRefPtr<CefV8Value> value, cef_v8_propertyattribute_t attribute)
{
    duk_uint_t flags = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_HAVE_ENUMERABLE |
                       DUK_DEFPROP_HAVE_CONFIGURABLE;
    duk_context* ctx = nullptr;
    if (!value || !PushObject(*this, ctx))
        return false;
    PushText(ctx, key);
    value->Push(ctx);
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY))
        flags |= DUK_DEFPROP_WRITABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM))
        flags |= DUK_DEFPROP_ENUMERABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE))
        flags |= DUK_DEFPROP_CONFIGURABLE;
    if (duk_safe_call(ctx, SafeDefProp, reinterpret_cast<void*>(static_cast<uintptr_t>(flags)), 3, 1) !=
        DUK_EXEC_SUCCESS) {
        exception_ = TakeError(ctx);
        return false;
    }
    duk_pop(ctx);
    return true;
}

bool CefV8Value::SetValue(int index, CefRefPtr<CefV8Value> value)
{
    duk_context* ctx = nullptr;
    if (index < 0 || !value || !PushObject(*this, ctx))
        return false;
    duk_push_uint(ctx, static_cast<duk_uint_t>(index));
    value->Push(ctx);
    if (duk_safe_call(ctx, SafePutProp, nullptr, 3, 1) != DUK_EXEC_SUCCESS) {
        exception_ = TakeError(ctx);
        return false;
    }
    duk_pop(ctx);
    return true;
}

bool CefV8Value::DeleteValue(const CefString& key)
{
    duk_context* ctx = nullptr;
    if (!PushObject(*this, ctx))
        return false;
    PushText(ctx, key);
    bool deleted = duk_safe_call(ctx, SafeDelProp, nullptr, 2, 1) == DUK_EXEC_SUCCESS && duk_get_boolean(ctx, -1);
    duk_pop(ctx);
    return deleted;
}

bool CefV8Value::GetKeys(std::vector<CefString>& keys)
{
    keys.clear();
    duk_context* ctx = nullptr;
    if (!PushObject(*this, ctx))
        return false;
    if (duk_safe_call(ctx, SafeKeys, nullptr, 1, 1) != DUK_EXEC_SUCCESS) {
        exception_ = TakeError(ctx);
        return false;
    }
    duk_size_t count = duk_get_length(ctx, -1);
    for (duk_size_t i = 0; i < count; ++i) {
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
        keys.push_back(CefString(StringAt(ctx, -1)));
        duk_pop(ctx);
    }
    duk_pop(ctx);
    return true;
}

int CefV8Value::GetArrayLength()
{
    duk_context* ctx = nullptr;
    if (kind_ != Kind::Array || !PushObject(*this, ctx))
        return 0;
    auto length = static_cast<int>(duk_get_length(ctx, -1));
    duk_pop(ctx);
    return length;
}

size_t CefV8Value::GetArrayBufferByteLength()
{
    duk_context* ctx = nullptr;
    if (kind_ != Kind::ArrayBuffer || !PushObject(*this, ctx))
        return 0;
    duk_size_t size = 0;
    duk_get_buffer_data(ctx, -1, &size);
    duk_pop(ctx);
    return size;
}

void* CefV8Value::GetArrayBufferData()
{
    duk_context* ctx = nullptr;
    if (kind_ != Kind::ArrayBuffer || !PushObject(*this, ctx))
        return nullptr;
    duk_size_t size = 0;
    void* data = duk_get_buffer_data(ctx, -1, &size);
    duk_pop(ctx);
    return data;
}

CefString CefV8Value::GetFunctionName()
{
    CefRefPtr<CefV8Value> name = kind_ == Kind::Function ? GetValue(CefString("name")) : nullptr;
    return name ? name->GetStringValue() : CefString();
}

CefRefPtr<CefV8Handler> CefV8Value::GetFunctionHandler()
{
    duk_context* ctx = nullptr;
    if (kind_ != Kind::Function || !PushObject(*this, ctx))
        return nullptr;
    duk_get_prop_string(ctx, -1, kHandler);
    auto* handler = static_cast<CefV8Handler*>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    return handler;
}

CefRefPtr<CefV8Value> CefV8Value::ExecuteFunction(CefRefPtr<CefV8Value> object, const CefV8ValueList& arguments)
{
    return ExecuteFunctionWithContext(context_, object, arguments);
}

CefRefPtr<CefV8Value> CefV8Value::ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                             CefRefPtr<CefV8Value> object,
                                                             const CefV8ValueList& arguments)
{
    exception_ = nullptr;
    if (kind_ != Kind::Function || !context || !context->IsValid() || context != context_)
        return nullptr;
    duk_context* ctx = Ctx(context->Heap());
    context->Enter();
    Push(ctx);
    if (object)
        object->Push(ctx);
    else
        duk_push_undefined(ctx);
    for (const auto& argument : arguments) {
        if (argument)
            argument->Push(ctx);
        else
            duk_push_undefined(ctx);
    }
    CefRefPtr<CefV8Value> result;
    if (duk_pcall_method(ctx, static_cast<duk_idx_t>(arguments.size())) == DUK_EXEC_SUCCESS) {
        result = FromStack(context, -1);
        duk_pop(ctx);
    } else {
        exception_ = TakeError(ctx);
    }
    context->Exit();
    return result;
}
