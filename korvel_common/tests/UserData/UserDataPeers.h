#pragma once

// The outside readers that check what the user data writes: xmllint and
// python3's ElementTree for XML, python3's json for JSON.
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

namespace udtest {

inline std::string Compact(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// Empty when xmllint takes the text as well-formed XML, else its complaint.
inline std::string XmllintProblem(const std::string& xml)
{
    const kvtest::ProcessResult r = kvtest::Run({"xmllint", "--noout", "-"}, xml);
    return r.exitCode == 0 ? std::string() : "xmllint: " + r.err;
}

// What python3's ElementTree reads from each text: for every text, one line
// "ok <root tag> <element count>" or "error <message>".
inline std::vector<std::string> EtreeReadings(const std::vector<std::string>& texts)
{
    Json::Value list(Json::arrayValue);
    for (const std::string& t : texts)
        list.append(t);
    const char* script = "import sys, json, xml.etree.ElementTree as ET\n"
                         "for t in json.load(sys.stdin):\n"
                         "    try:\n"
                         "        r = ET.fromstring(t.encode('utf-8'))\n"
                         "        print('ok', r.tag, len(list(r.iter())))\n"
                         "    except Exception as e:\n"
                         "        print('error', e)\n";
    const kvtest::ProcessResult r = kvtest::Run({"python3", "-c", script}, Compact(list));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(r.out.substr(start, end - start));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return lines;
}

// python3's verdict on pairs of JSON texts: "same" or "differs: a / b" each.
inline std::vector<std::string> PythonJsonCompare(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    Json::Value list(Json::arrayValue);
    for (const auto& p : pairs) {
        Json::Value pair(Json::arrayValue);
        pair.append(p.first);
        pair.append(p.second);
        list.append(pair);
    }
    const char* script = "import sys, json\n"
                         "for a, b in json.load(sys.stdin):\n"
                         "    x, y = json.loads(a), json.loads(b)\n"
                         "    print('same' if x == y else 'differs: %s / %s' % (json.dumps(x), json.dumps(y)))\n";
    const kvtest::ProcessResult r = kvtest::Run({"python3", "-c", script}, Compact(list));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(r.out.substr(start, end - start));
    return lines;
}

#define UD_REQUIRE_PEERS()                                                                                             \
    do {                                                                                                               \
        if (!kvtest::HaveProgram("xmllint") || !kvtest::HaveProgram("python3"))                                        \
            GTEST_SKIP() << "xmllint or python3 missing (scripts/install-deps installs them)";                         \
    } while (0)

} // namespace udtest
