// The page script layer over duktape: values, properties, functions with
// native handlers, thrown texts, dates, buffers and context validity.
#include "browser/CefV8.h"

#include <gtest/gtest.h>

#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

// Test double for a native function. It records the last call and answers with its first argument,
// so a value can be followed from script into native code and back.
class EchoHandler : public CefV8Handler
{
public:
    // The first argument picks the outcome. The string "throw" fills exception and leaves retval
    // unset, anything else comes back unchanged, and an empty list gives true. Even the throwing
    // path returns true, because the call was handled; the filled exception text is what becomes
    // the script error.
    bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& arguments,
                 CefRefPtr<CefV8Value>& retval, CefString& exception) override
    {
        // Counted before the branch, so a call that ends in a throw shows up in calls, lastName
        // and lastCount too.
        ++calls;
        lastName = name.ToString();
        lastCount = arguments.size();
        if (!arguments.empty() && arguments[0]->IsString() && arguments[0]->GetStringValue().ToString() == "throw") {
            // The letter U+0141 is outside ASCII, so the test also covers the text's conversion on
            // its way into the script error and out again as the UTF-8 bytes C5 81.
            exception = CefString(u"Unknown API function: \u0141x");
            return true;
        }
        retval = arguments.empty() ? CefV8Value::CreateBool(true) : arguments[0];
        return true;
    }
    int calls = 0;
    std::string lastName;
    size_t lastCount = 0;
    IMPLEMENT_REFCOUNTING(EchoHandler);
};

// Takes over a buffer made with new char[] and counts the releases, so a test can tell none, one
// and a repeated one apart.
class CountingRelease : public CefV8ArrayBufferReleaseCallback
{
public:
    explicit CountingRelease(int& released) : released_(released) {}
    void ReleaseBuffer(void* buffer) override
    {
        delete[] static_cast<char*>(buffer);
        ++released_;
    }

private:
    // Refers to the test's own counter, which must outlive the context, since the release may come
    // only while the context is torn down.
    int& released_;
    IMPLEMENT_REFCOUNTING(CountingRelease);
};

// Enters a context for the length of a block and leaves it on every way out, a failed ASSERT
// included. It holds its own reference, so the context still exists when Exit runs. The result of
// Enter is dropped, so use it only on a context that is still valid.
struct Scope
{
    explicit Scope(CefRefPtr<CefV8Context> c) : context(c) { context->Enter(); }
    ~Scope() { context->Exit(); }
    CefRefPtr<CefV8Context> context;
};

// Runs a script and flattens the outcome into text for a single EXPECT_EQ. An uncaught throw
// becomes "threw " plus its message, so tests match on prefixes such as "threw TypeError". It may
// be called with or without a Scope around it.
std::string Eval(CefRefPtr<CefV8Context> context, const std::string& code)
{
    CefRefPtr<CefV8Value> result;
    CefRefPtr<CefV8Exception> exception;
    if (!context->Eval(CefString(code), CefString("test.js"), 1, result, exception))
        return "threw " + exception->GetMessage().ToString();
    if (result->IsString())
        return result->GetStringValue().ToString();
    if (result->IsBool())
        return result->GetBoolValue() ? "true" : "false";
    if (result->IsUndefined())
        return "undefined";
    // Numbers, null, objects and functions all end here. Scripts that check a number therefore
    // turn it into a string first, as in String(o.k0) or by joining it to text.
    return "value";
}

TEST(V8Layer, EveryContextHasItsOwnGlobal)
{
    auto first = CefV8Context::Create();
    auto second = CefV8Context::Create();
    EXPECT_EQ(Eval(first, "var shared = 'one'; shared"), "one");
    EXPECT_EQ(Eval(second, "typeof shared"), "undefined");
    // Eval was called without a Scope, so this shows that it leaves no context entered behind it.
    EXPECT_FALSE(CefV8Context::InContext());
}

TEST(V8Layer, PrimitivesRoundTripThroughScript)
{
    auto context = CefV8Context::Create();
    Scope scope(context);
    auto global = context->GetGlobal();
    // The text holds a character of one UTF-16 unit, one of two units and an x, so script sees
    // length 4. Unit 0 is 0x141 = 321, and unit 1 is the high surrogate 0xD83D = 55357.
    ASSERT_TRUE(
        global->SetValue("s", CefV8Value::CreateString(CefString(u"\u0141\U0001F600x")), V8_PROPERTY_ATTRIBUTE_NONE));
    global->SetValue("i", CefV8Value::CreateInt(-7), V8_PROPERTY_ATTRIBUTE_NONE);
    global->SetValue("d", CefV8Value::CreateDouble(2.5), V8_PROPERTY_ATTRIBUTE_NONE);
    global->SetValue("b", CefV8Value::CreateBool(true), V8_PROPERTY_ATTRIBUTE_NONE);
    global->SetValue("n", CefV8Value::CreateNull(), V8_PROPERTY_ATTRIBUTE_NONE);
    EXPECT_EQ(Eval(context, "String(s.length) + ':' + s.charCodeAt(0) + ':' + s.charCodeAt(1)"), "4:321:55357");
    EXPECT_EQ(Eval(context, "typeof i + i + typeof d + d + b + (n === null)"), "number-7number2.5truetrue");

    auto s = global->GetValue("s");
    EXPECT_EQ(s->GetStringValue().ToString16(), std::u16string(u"\u0141\U0001F600x"));
    EXPECT_TRUE(global->GetValue("i")->IsInt());
    EXPECT_EQ(global->GetValue("i")->GetIntValue(), -7);
    EXPECT_FALSE(global->GetValue("d")->IsInt());
    EXPECT_EQ(global->GetValue("d")->GetIntValue(), 2);
    // Reading a kind as another gives the neutral value.
    EXPECT_EQ(global->GetValue("i")->GetStringValue().ToString(), "");
    // The string is not empty, so script would count it as true; the getter does not convert
    // between kinds and gives false.
    EXPECT_FALSE(global->GetValue("s")->GetBoolValue());
    // A name that is not there yields an undefined value object, not a null pointer. Null is what
    // a throwing getter gives, as ThrowingGettersAndScriptErrorsDoNotEscape checks.
    EXPECT_TRUE(global->GetValue("missing")->IsUndefined());
}

TEST(V8Layer, ObjectsArraysAndKeysInOrder)
{
    auto context = CefV8Context::Create();
    // defineProperty makes 'hidden' non-enumerable by default, so GetKeys must report three names,
    // not four. The names are out of alphabetical order to show that insertion order is kept.
    Eval(context, "var o = {b: 1, a: 'x', c: [1, 2, 3]}; Object.defineProperty(o, 'hidden', {value: 1});");
    Scope scope(context);
    auto o = context->GetGlobal()->GetValue("o");
    ASSERT_TRUE(o->IsObject());
    std::vector<CefString> keys;
    ASSERT_TRUE(o->GetKeys(keys));
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].ToString() + keys[1].ToString() + keys[2].ToString(), "bac");
    auto c = o->GetValue("c");
    EXPECT_TRUE(c->IsArray());
    EXPECT_EQ(c->GetArrayLength(), 3);
    EXPECT_EQ(c->GetValue(2)->GetIntValue(), 3);

    auto array = CefV8Value::CreateArray(2);
    array->SetValue(0, CefV8Value::CreateString("p"));
    array->SetValue(1, CefV8Value::CreateString("q"));
    context->GetGlobal()->SetValue("arr", array, V8_PROPERTY_ATTRIBUTE_NONE);
    EXPECT_EQ(Eval(context, "Array.isArray(arr) + arr.join('')"), "truepq");
}

// Outside strict mode a write to a read-only property is silently ignored; in strict mode it
// throws a TypeError. Both modes are tried, on a property of the object and on the global that
// holds it.
TEST(V8Layer, ReadOnlyPropertiesRefuseStrictAssignment)
{
    auto context = CefV8Context::Create();
    {
        Scope scope(context);
        auto object = CefV8Value::CreateObject();
        object->SetValue("isCef", CefV8Value::CreateBool(true), V8_PROPERTY_ATTRIBUTE_READONLY);
        context->GetGlobal()->SetValue("korvel", object, V8_PROPERTY_ATTRIBUTE_READONLY);
    }
    EXPECT_EQ(Eval(context, "korvel.isCef = false; korvel = 1; String(korvel.isCef)"), "true");
    // rfind(prefix, 0) == 0 is a starts-with test: only the error type is fixed here, not the rest
    // of the engine's wording.
    EXPECT_EQ(Eval(context, "'use strict'; korvel.isCef = false;").rfind("threw TypeError", 0), 0u);
    EXPECT_EQ(Eval(context, "'use strict'; korvel = 5;").rfind("threw TypeError", 0), 0u);
    EXPECT_EQ(Eval(context, "typeof korvel"), "object");
}

TEST(V8Layer, MadeObjectsTakePlainPropertiesUntilThePageFreezesThem)
{
    auto context = CefV8Context::Create();
    Scope scope(context);
    auto object = CefV8Value::CreateObject();
    // More names than are kept made, then long and not ASCII ones.
    std::vector<std::string> names;
    // Name k<i> sits at index i, which the key checks below rely on: 200 of these, then the long
    // name at 200 and the non-ASCII one at 201.
    for (int i = 0; i < 200; ++i)
        names.push_back("k" + std::to_string(i));
    names.push_back(std::string(40, 'n'));
    // The literal is split because d is a hex digit: written in one piece, \xB3d would be read as
    // a single, longer escape.
    names.push_back("\xC5\x81\xC3\xB3"
                    "d\xC5\xBA");
    for (const std::string& name : names)
        ASSERT_TRUE(object->SetValue(CefString(name), CefV8Value::CreateString(CefString(name + "=")),
                                     V8_PROPERTY_ATTRIBUTE_NONE));
    // Replaces the string under k0 with a number, which is why the loop below starts at 1.
    ASSERT_TRUE(object->SetValue("k0", CefV8Value::CreateInt(7), V8_PROPERTY_ATTRIBUTE_NONE));
    // An object may hold itself. This is the 203rd key (202 names plus self), and script must see
    // the very same object through it.
    ASSERT_TRUE(object->SetValue("self", object, V8_PROPERTY_ATTRIBUTE_NONE));
    for (size_t i = 1; i < names.size(); ++i)
        EXPECT_EQ(object->GetValue(CefString(names[i]))->GetStringValue().ToString(), names[i] + "=") << names[i];
    context->GetGlobal()->SetValue("o", object, V8_PROPERTY_ATTRIBUTE_NONE);
    EXPECT_EQ(Eval(context, "var d = Object.getOwnPropertyDescriptor(o, 'k5'); "
                            "String(d.writable && d.enumerable && d.configurable && d.value === 'k5=')"),
              "true");
    // A name set again keeps its place.
    EXPECT_EQ(Eval(context, "var k = Object.keys(o); k.length + ' ' + k[0] + ' ' + o.k0 + ' ' + k[199] + ' ' + "
                            "(k[201] === '\\u0141\\u00f3d\\u017a') + ' ' + (o.self === o)"),
              "203 k0 7 k199 true true");

    Eval(context, "Object.freeze(o)");
    // The freeze happened in script, yet the native side must notice it: SetValue reports false,
    // and the script check after it shows that nothing changed.
    EXPECT_FALSE(object->SetValue("k1", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
    EXPECT_FALSE(object->SetValue("added", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
    EXPECT_EQ(Eval(context, "o.k1 + ' ' + ('added' in o)"), "k1= false");

    // An object first reached through another one is seen as well.
    auto inner = CefV8Value::CreateObject();
    ASSERT_TRUE(context->GetGlobal()->SetValue("inner", inner, V8_PROPERTY_ATTRIBUTE_NONE));
    Eval(context, "Object.preventExtensions(inner)");
    EXPECT_FALSE(inner->SetValue("x", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
    EXPECT_EQ(Eval(context, "String(Object.keys(inner).length)"), "0");
    // A fixed property is not made plain again.
    auto fixed = CefV8Value::CreateObject();
    // DONTDELETE makes the property non-configurable, so the second call, which asks for other
    // attributes, has to fail.
    ASSERT_TRUE(fixed->SetValue("f", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_DONTDELETE));
    EXPECT_FALSE(fixed->SetValue("f", CefV8Value::CreateInt(2), V8_PROPERTY_ATTRIBUTE_DONTENUM));
}

TEST(V8Layer, NewObjectsGetOwnPlainPropertiesAndKeepOneIdentityPerValue)
{
    auto context = CefV8Context::Create();
    // A setter and a value on the prototype that own properties must not reach.
    Eval(context, "var setterCalls = 0; Object.defineProperty(Object.prototype, 'name', "
                  "{ set: function (v) { setterCalls++; }, get: function () { return 'inherited'; }, "
                  "configurable: true }); Object.prototype.extra = 5; var Object = null;");
    {
        Scope scope(context);
        cef_time_t time;
        // One day and half a second after the epoch: day_of_month reads 2 and getTime() gives
        // 86400500.
        ASSERT_TRUE(cef_time_from_doublet(86400.5, &time));
        auto when = CefV8Value::CreateDate(time);
        auto a = CefV8Value::CreateObject();
        auto b = CefV8Value::CreateObject();
        auto inner = CefV8Value::CreateObject();
        // The property has to be defined on the object itself. A plain assignment would run the
        // inherited setter, and setterCalls would no longer be 0.
        ASSERT_TRUE(a->SetValue("name", CefV8Value::CreateString("file.dat"), V8_PROPERTY_ATTRIBUTE_NONE));
        // Assigning a string to __proto__ in script is ignored by the inherited accessor, so
        // typeof giving "string" below proves that an own property was made.
        ASSERT_TRUE(a->SetValue("__proto__", CefV8Value::CreateString("text"), V8_PROPERTY_ATTRIBUTE_NONE));
        // The same date value goes into a and b; script must find one Date object in both, not two
        // equal ones.
        ASSERT_TRUE(a->SetValue("when", when, V8_PROPERTY_ATTRIBUTE_NONE));
        ASSERT_TRUE(b->SetValue("when", when, V8_PROPERTY_ATTRIBUTE_NONE));
        ASSERT_TRUE(a->SetValue("inner", inner, V8_PROPERTY_ATTRIBUTE_NONE));
        // Set after the object went into another one: seen through it all the same.
        ASSERT_TRUE(inner->SetValue("late", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
        // The last value set under a name wins and the name keeps its place.
        ASSERT_TRUE(a->SetValue("name", CefV8Value::CreateString("other.dat"), V8_PROPERTY_ATTRIBUTE_NONE));
        context->GetGlobal()->SetValue("a", a, V8_PROPERTY_ATTRIBUTE_NONE);
        context->GetGlobal()->SetValue("b", b, V8_PROPERTY_ATTRIBUTE_NONE);
        EXPECT_EQ(when->GetDateValue().day_of_month, 2);
    }
    EXPECT_EQ(Eval(context, "Reflect.ownKeys(a).join(',')"), "name,__proto__,when,inner");
    EXPECT_EQ(Eval(context, "a.name + ' ' + setterCalls + ' ' + a.extra + ' ' + typeof a.__proto__ + ' ' + "
                            "(Reflect.getPrototypeOf(a) === Reflect.getPrototypeOf({}))"),
              "other.dat 0 5 string true");
    EXPECT_EQ(Eval(context, "var d = Reflect.getOwnPropertyDescriptor(a, 'name'); "
                            "String(d.writable && d.enumerable && d.configurable)"),
              "true");
    EXPECT_EQ(Eval(context, "(a.when === b.when) + ' ' + (a.when instanceof Date) + ' ' + a.when.getTime() + ' ' + "
                            "a.inner.late"),
              "true true 86400500 1");
}

TEST(V8Layer, NativeFunctionsSeeNameArgumentsAndThrowTheirText)
{
    auto context = CefV8Context::Create();
    // The test keeps its own reference, so the recorded fields can be read after the scripts have
    // run.
    CefRefPtr<EchoHandler> handler = new EchoHandler();
    {
        Scope scope(context);
        auto function = CefV8Value::CreateFunction("echo", handler.get());
        context->GetGlobal()->SetValue("echo", function, V8_PROPERTY_ATTRIBUTE_NONE);
        EXPECT_EQ(function->GetFunctionName().ToString(), "echo");
        EXPECT_TRUE(function->GetFunctionHandler() == CefRefPtr<CefV8Handler>(handler.get()));
    }
    EXPECT_EQ(Eval(context, "echo('a', 2, 3)"), "a");
    EXPECT_EQ(handler->lastName, "echo");
    EXPECT_EQ(handler->lastCount, 3u);
    EXPECT_EQ(Eval(context, "echo.name + String(echo())"), "echotrue");
    EXPECT_EQ(Eval(context, "try { echo('throw'); 'no' } catch (e) { (e instanceof Error) + ':' + e.message }"),
              "true:Unknown API function: \xC5\x81x");
    // One call each from echo('a', 2, 3), echo() and echo('throw'); reading echo.name calls
    // nothing.
    EXPECT_EQ(handler->calls, 3);
}

TEST(V8Layer, ExecuteFunctionWithContextKeepsThrowsInside)
{
    auto context = CefV8Context::Create();
    Eval(context, "var seen = []; function cb(v) { seen.push(v); return 7; } function bad() { throw new "
                  "Error('boom'); }");
    CefRefPtr<CefV8Value> cb, bad;
    {
        Scope scope(context);
        cb = context->GetGlobal()->GetValue("cb");
        bad = context->GetGlobal()->GetValue("bad");
    }
    ASSERT_TRUE(cb->IsFunction());
    auto result = cb->ExecuteFunctionWithContext(context, nullptr, {CefV8Value::CreateString("x")});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->GetIntValue(), 7);
    // A throw in script comes back as a null result, with the exception kept on the function value
    // that was called. Its message carries the error type, "Error: boom", unlike e.message in
    // script.
    EXPECT_EQ(bad->ExecuteFunctionWithContext(context, nullptr, {}), nullptr);
    ASSERT_TRUE(bad->HasException());
    EXPECT_EQ(bad->GetException()->GetMessage().ToString(), "Error: boom");
    EXPECT_EQ(Eval(context, "seen.join(',')"), "x");
    // Both calls ran without a Scope, so this also shows that the context is left again after a
    // throw.
    EXPECT_FALSE(CefV8Context::InContext());
}

TEST(V8Layer, DatesComeFromSecondsSinceTheEpoch)
{
    cef_time_t time;
    ASSERT_EQ(cef_time_from_doublet(0.0, &time), 1);
    EXPECT_EQ(time.year, 1970);
    EXPECT_EQ(time.month, 1);
    EXPECT_EQ(time.day_of_month, 1);
    // A quarter of a second is exact in binary and in whole milliseconds, so the way through the
    // fields and back loses nothing; script sees 1700000000250.
    ASSERT_EQ(cef_time_from_doublet(1700000000.25, &time), 1);
    double back = 0;
    cef_time_to_doublet(&time, &back);
    EXPECT_DOUBLE_EQ(back, 1700000000.25);

    auto context = CefV8Context::Create();
    Scope scope(context);
    auto date = CefV8Value::CreateDate(time);
    EXPECT_TRUE(date->IsDate());
    context->GetGlobal()->SetValue("d", date, V8_PROPERTY_ATTRIBUTE_NONE);
    EXPECT_EQ(Eval(context, "String(d.getTime()) + (d instanceof Date)"), "1700000000250true");
    EXPECT_EQ(date->GetDateValue().year, 2023);
    // A page that replaces its Date still gets real dates from the layer.
    Eval(context, "Date = function () {};");
    EXPECT_TRUE(CefV8Value::CreateDate(time)->IsDate());
}

// Checks the conversion in both directions against gmtime_r and timegm. The random seed is fixed,
// so each run of the same build tests the same moments.
TEST(V8Layer, DateFieldsAgreeWithTheCLibrarysCalendar)
{
    // Spread over +-12,000 years around 1970, leap days and the ends of centuries among them.
    std::mt19937_64 random(63);
    std::uniform_int_distribution<int64_t> spread(-380000000000LL, 380000000000LL);
    // Edges that random picks would likely miss: both sides of the epoch and of a day's end, 29
    // February and 1 March 2000, the last second of February 2100 (no leap year), and the first
    // days of 1900 and of year 1.
    std::vector<int64_t> seconds = {0, -1, 86399, -86400, 951782400, 951868800, 4107542399, -2208988800, -62135596800};
    for (int i = 0; i < 20000; ++i)
        seconds.push_back(spread(random));
    for (const int64_t s : seconds) {
        const time_t t = static_cast<time_t>(s);
        std::tm expected{};
        ASSERT_TRUE(gmtime_r(&t, &expected));
        cef_time_t time;
        // The added half second tests rounding before 1970: for s = -1 the input is -0.5, which
        // must give 23:59:59 and 500 ms of the day before, not second 0. Halves are exact in a
        // double at this size, so the way back can be compared with EXPECT_EQ.
        ASSERT_EQ(cef_time_from_doublet(static_cast<double>(s) + 0.5, &time), 1) << s;
        // tm counts years from 1900 and months from 0, while cef_time_t holds the calendar year
        // and months from 1.
        EXPECT_EQ(time.year, expected.tm_year + 1900) << s;
        EXPECT_EQ(time.month, expected.tm_mon + 1) << s;
        EXPECT_EQ(time.day_of_month, expected.tm_mday) << s;
        EXPECT_EQ(time.day_of_week, expected.tm_wday) << s;
        EXPECT_EQ(time.hour, expected.tm_hour) << s;
        EXPECT_EQ(time.minute, expected.tm_min) << s;
        EXPECT_EQ(time.second, expected.tm_sec) << s;
        EXPECT_EQ(time.millisecond, 500) << s;
        double back = 0;
        ASSERT_EQ(cef_time_to_doublet(&time, &back), 1);
        EXPECT_EQ(back, static_cast<double>(s) + 0.5) << s;
        // Fields past their ranges count on as timegm counts them.
        std::tm loose = expected;
        // For s = 0 this asks for month 15, day -39, hour 30 of 1970. That is March 1971 less 40
        // days, 20 January, plus 30 hours: 21 January 1971, 06:00.
        loose.tm_mon += 14;
        loose.tm_mday -= 40;
        loose.tm_hour += 30;
        cef_time_t looseTime = time;
        looseTime.month += 14;
        looseTime.day_of_month -= 40;
        looseTime.hour += 30;
        // timegm knows whole seconds only, so the half second has to go before the two are
        // compared.
        looseTime.millisecond = 0;
        ASSERT_EQ(cef_time_to_doublet(&looseTime, &back), 1);
        EXPECT_EQ(back, static_cast<double>(timegm(&loose))) << s;
        // Stops at the first moment that fails; otherwise one wrong rule could print thousands of
        // failures.
        if (HasFailure())
            return;
    }
}

TEST(V8Layer, ArrayBuffersReleaseTheirBytesWithTheContext)
{
    // Declared outside the block because the callback writes to it while the context goes away at
    // the block's end.
    int released = 0;
    {
        auto context = CefV8Context::Create();
        Scope scope(context);
        char* bytes = new char[3]{'A', 'B', '\0'};
        // The bytes now belong to the callback, which frees them with delete[]; the test must not
        // free them itself.
        auto buffer = CefV8Value::CreateArrayBuffer(bytes, 3, new CountingRelease(released));
        EXPECT_TRUE(buffer->IsArrayBuffer());
        EXPECT_EQ(buffer->GetArrayBufferByteLength(), 3u);
        context->GetGlobal()->SetValue("buf", buffer, V8_PROPERTY_ATTRIBUTE_NONE);
        // Reads as 3 bytes, then 65 for 'A' and 66 for 'B', then true.
        EXPECT_EQ(Eval(context, "var v = new Uint8Array(buf); String(buf.byteLength) + v[0] + v[1] + (buf "
                                "instanceof ArrayBuffer)"),
                  "36566true");
        EXPECT_EQ(released, 0);
    }
    // Exactly one release: zero would leak the bytes, and two would free them twice.
    EXPECT_EQ(released, 1);
}

TEST(V8Layer, AContextOfANavigatedFrameIsNoLongerValid)
{
    auto context = CefV8Context::Create();
    Eval(context, "var o = {}; function f() {}");
    CefRefPtr<CefV8Value> o, f;
    {
        Scope scope(context);
        // Both values are fetched while the context is valid and kept past Invalidate, as native
        // code holding a page's callback would do.
        o = context->GetGlobal()->GetValue("o");
        f = context->GetGlobal()->GetValue("f");
    }
    EXPECT_TRUE(o->IsValid());
    context->Invalidate();
    EXPECT_FALSE(context->IsValid());
    EXPECT_FALSE(o->IsValid());
    EXPECT_FALSE(context->Enter());
    // Calling a function of an invalidated context gives null and does not run it.
    EXPECT_EQ(f->ExecuteFunctionWithContext(context, nullptr, {}), nullptr);
    // A string belongs to no context: it is made here with none entered and stays valid.
    EXPECT_TRUE(CefV8Value::CreateString("still")->IsValid());
}

TEST(V8Layer, ThrowingGettersAndScriptErrorsDoNotEscape)
{
    auto context = CefV8Context::Create();
    Eval(context, "var o = {}; Object.defineProperty(o, 'x', {get: function () { throw new Error('get'); }, "
                  "enumerable: true});");
    Scope scope(context);
    auto o = context->GetGlobal()->GetValue("o");
    // The getter's throw turns into a null result, and the exception is kept on the object that
    // was read.
    EXPECT_EQ(o->GetValue("x"), nullptr);
    EXPECT_TRUE(o->HasException());
    // A script that does not parse and one that fails while running are reported the same way,
    // through Eval's exception.
    EXPECT_EQ(Eval(context, "syntax error here").rfind("threw SyntaxError", 0), 0u);
    EXPECT_EQ(Eval(context, "null.x").rfind("threw TypeError", 0), 0u);
    // Stringify through the context's own JSON.
    auto json = context->GetGlobal()->GetValue("JSON");
    auto stringify = json->GetValue("stringify");
    Eval(context, "var p = {a: [1, {b: 'c'}]};");
    // json is passed as the object the function is called on, as JSON.stringify(p) would do in
    // script.
    auto text = stringify->ExecuteFunction(json, {context->GetGlobal()->GetValue("p")});
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetStringValue().ToString(), "{\"a\":[1,{\"b\":\"c\"}]}");
}

} // namespace
