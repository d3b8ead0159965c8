/*
 * Checks that form bodies survive parsing and writing in both wire formats, URL-encoded and
 * multipart. The tests fill a MultipartBody by parsing or by AddPart, then compare its parts, or
 * the bytes and content type it serializes, with fixed expectations. Several tests hand data to or
 * from a python3 child process, so that a second implementation agrees with the encoding, and
 * these fail where python3 cannot run. FormWriter is tested beside it because it keeps the order
 * of its fields, while MultipartBody writes them sorted by name.
 */
#include "Network/FormWriter.h"
#include "Network/MultipartBody.h"
#include "Utils/CUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Names and texts are wide in MultipartBody, while the expectations are written as UTF-8 bytes;
// this bridges the two.
std::wstring W(const std::string& utf8) { return CUtils::StringUTF8ToWstring(utf8); }

// Runs a table of bodies through ParseURLEncoded and checks each part both as raw bytes and as
// wide text.
TEST(MultipartTest, UrlEncodedBodies)
{
    struct Case
    {
        const char* body;
        std::vector<std::pair<std::string, std::string>> parts; // name, data (UTF-8)
    };
    // The edge rows: a doubled "&" leaves the second one in the next name ("&y"), a name without
    // "=" gets empty data, "+" reads as a space while "%2B" reads as a plus, and an empty body
    // yields no parts.
    const Case cases[] = {
        {"a=1&b=%C3%A9", {{"a", "1"}, {"b", "\xC3\xA9"}}},
        {"x=1&&y=2", {{"x", "1"}, {"&y", "2"}}},
        {"flag", {{"flag", ""}}},
        {"q=a+b&c%20d=e+%2B+f", {{"q", "a b"}, {"c d", "e + f"}}},
        {"", {}},
    };
    for (const Case& c : cases) {
        MultipartBody body;
        // This part must be gone after parsing: the size check below would count one too many if
        // ParseURLEncoded added to the old parts instead of replacing them.
        body.AddPart(L"stale", std::wstring(L"x"));
        body.ParseURLEncoded(c.body);
        EXPECT_EQ(body.GetParts().size(), c.parts.size()) << c.body;
        for (const auto& [name, data] : c.parts) {
            EXPECT_TRUE(body.HasPart(W(name))) << c.body << " " << name;
            EXPECT_EQ(body.GetPartData(W(name)), data) << c.body << " " << name;
            EXPECT_EQ(body.GetPart(W(name)), W(data)) << c.body << " " << name;
        }
    }
}

// What a browser form sends (python's urlencode writes it the same way)
// reads back as the fields that were sent.
TEST(MultipartTest, UrlEncodedBodyFromPython)
{
    // The doubled backslash hands the escape to python, which turns it into the letter itself, so
    // the source stays plain ASCII. urlencode then writes spaces as "+" and the literal plus as
    // "%2B", and the parser has to tell them apart.
    const auto encoded = kvtest::Run(
        {"python3", "-c",
         "import urllib.parse as up, sys\n"
         "sys.stdout.write(up.urlencode([('name', 'Jan Nov\\u00e1k'), ('note', 'a+b & c=d 100%'), ('e', '')]))"});
    ASSERT_EQ(encoded.exitCode, 0) << encoded.err;
    MultipartBody body;
    body.ParseURLEncoded(encoded.out);
    EXPECT_EQ(body.GetPartData(L"name"), "Jan Nov\xC3\xA1k");
    EXPECT_EQ(body.GetPart(L"note"), L"a+b & c=d 100%");
    // HasPart is needed here, since an empty value alone would not show that the field arrived.
    EXPECT_TRUE(body.HasPart(L"e"));
}

// Writes text and raw bytes as a URL-encoded body and lets python decode it again.
TEST(MultipartTest, SerializeUrlEncodedReadsBackInPython)
{
    MultipartBody body;
    body.AddPart(L"b", W("\xC3\xA9 x&y=z"));
    body.AddPart(L"a", std::wstring(L"1+1"));
    // These two bytes are not valid UTF-8 text, so they go in through the byte string overload.
    // The explicit length 2 keeps the leading zero byte, which would otherwise end the literal.
    body.AddPart(L"bytes", std::string("\x00\xFF", 2));
    std::string contentType;
    const std::string wire = body.Serialize(contentType);
    EXPECT_EQ(contentType, "application/x-www-form-urlencoded; charset=utf-8");
    // The names come out sorted although b was added first. A space is written as "%20" and a plus
    // as "%2B", so neither depends on how the reader treats "+".
    EXPECT_EQ(wire, "a=1%2B1&b=%C3%A9%20x%26y%3Dz&bytes=%00%FF");
    // Decoding as latin-1 maps each byte to one character and back, so python can print the exact
    // bytes as hex even for 0xFF. keep_blank_values stops parse_qsl from dropping empty fields.
    const auto peer = kvtest::Run({"python3", "-c",
                                   "import urllib.parse as up, sys\n"
                                   "q = up.parse_qsl(sys.stdin.read(), keep_blank_values=True, encoding='latin-1')\n"
                                   "sys.stdout.write('|'.join(k + '=' + v.encode('latin-1').hex() for k, v in q))"},
                                  wire);
    ASSERT_EQ(peer.exitCode, 0) << peer.err;
    EXPECT_EQ(peer.out, "a=312b31|b=c3a920782679"
                        "3d7a|bytes=00ff");
    std::string none;
    // A body without parts serializes to an empty string.
    EXPECT_EQ(MultipartBody().Serialize(none), "");
}

const char kBoundary[] = "XyZ123";

// Builds a multipart body by hand, so that the parser is tested without the serializer. Each entry
// holds its own head, a blank line and the content; a single part P becomes "--XyZ123", P and
// "--XyZ123--", each followed by CRLF.
std::string Multipart(const std::vector<std::string>& parts)
{
    std::string body;
    for (const auto& part : parts)
        body += std::string("--") + kBoundary + "\r\n" + part + "\r\n";
    return body + "--" + kBoundary + "--\r\n";
}

// Covers parsing of plain fields, files, a nameless part, binary content and a body without any
// delimiter.
TEST(MultipartTest, MultipartBodies)
{
    MultipartBody body;
    body.ParseMultipart(Multipart({"Content-Disposition: form-data; name=\"field\"\r\n\r\nvalue one",
                                   "Content-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
                                   "Content-Type: text/plain\r\n\r\n100%41 and %C3%A9\r\nline two"}),
                        kBoundary);
    EXPECT_EQ(body.GetPart(L"field"), L"value one");
    // File content is kept byte for byte: "%41" stays three characters.
    EXPECT_EQ(body.GetPartData(L"file"), "100%41 and %C3%A9\r\nline two");
    // The text form does not decode percent signs either; that belongs to the URL-encoded format
    // alone.
    EXPECT_EQ(body.GetPart(L"file"), L"100%41 and %C3%A9\r\nline two");
    const MultipartPart* file = body.FindPart(L"file");
    ASSERT_NE(file, nullptr);
    // The part keeps its own headers, and they are found although the case of the name differs
    // from the one sent.
    EXPECT_EQ(file->headers.GetHeader("content-type"), "text/plain");
    std::string filename;
    EXPECT_TRUE(file->headers.GetHeaderPart("content-disposition", "filename", filename));
    EXPECT_EQ(filename, "a.txt");

    // The second part has no name: only the first is read.
    MultipartBody partial;
    partial.ParseMultipart(
        Multipart({"Content-Disposition: form-data; name=\"a\"\r\n\r\n1", "Content-Disposition: form-data\r\n\r\n2",
                   "Content-Disposition: form-data; name=\"c\"\r\n\r\n3"}),
        kBoundary);
    // Reading stops at the nameless part, so "c" is lost too even though it is well formed.
    EXPECT_EQ(partial.GetParts().size(), 1u);
    EXPECT_EQ(partial.GetPart(L"a"), L"1");

    // Binary content is kept whole; its text is one character per byte.
    const std::string binary("\x00\x01\xFF\xFE%41", 6);
    MultipartBody bin;
    bin.ParseMultipart(Multipart({"Content-Disposition: form-data; name=\"b\"\r\n\r\n" + binary}), kBoundary);
    EXPECT_EQ(bin.GetPartData(L"b"), binary);
    EXPECT_EQ(bin.GetPart(L"b").size(), binary.size());

    // A body in which the boundary never occurs gives an empty result rather than an exception.
    MultipartBody garbage;
    garbage.ParseMultipart("no delimiter at all", kBoundary);
    EXPECT_TRUE(garbage.GetParts().empty());
}

// python's MIME parser on a multipart body: "name=hex of the bytes" per
// part, joined by "|", and a line end.
kvtest::ProcessResult PythonReadsMultipart(const std::string& contentType, const std::string& wire)
{
    // The content type travels as an argument and is put in front of the body as a header, because
    // the parser learns the boundary from it. The body goes through stdin, since an argument
    // cannot carry zero bytes.
    return kvtest::Run({"python3", "-c",
                        "import sys, email.parser, email.policy\n"
                        "ct, data = sys.argv[1], sys.stdin.buffer.read()\n"
                        "msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(\n"
                        "    b'Content-Type: ' + ct.encode() + b'\\r\\n\\r\\n' + data)\n"
                        "print('|'.join(str(p.get_param('name', header='content-disposition')) + '='\n"
                        "               + p.get_payload(decode=True).hex() for p in msg.iter_parts()))\n",
                        contentType},
                       wire);
}

// A body we write is read by python's MIME parser as the same fields.
TEST(MultipartTest, SerializeMultipartReadsBackInPython)
{
    // The part with headers of its own is what sets this body apart from the URL-encoded ones:
    // Serialize now answers with multipart/form-data.
    MultipartBody body;
    HTTPHeaders fileHeaders;
    fileHeaders.AddHeader("Content-Disposition", "form-data; name=\"upload\"; filename=\"data.bin\"");
    fileHeaders.AddHeader("Content-Type", "application/octet-stream");
    body.AddPart(L"upload", fileHeaders, std::string("%41\x00\xFF", 5));
    body.AddPart(L"say \"hi\"", std::wstring(L"hello"));
    std::string contentType;
    const std::string wire = body.Serialize(contentType);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the boundary open. It is an ASSERT because the steps below need a
    // usable content type.
    ASSERT_EQ(contentType.rfind("multipart/form-data; charset=utf-8; boundary=-------------Boundary_", 0), 0u);
    // Quotes inside a name are written with a backslash, or the quoted name would end early.
    EXPECT_NE(wire.find("Content-Disposition: form-data; name=\"say \\\"hi\\\"\"\r\n"), std::string::npos);

    // And we read our own form back.
    std::string boundary;
    // Takes the boundary out of the written content type the way a receiver would, so the header
    // and the body are checked to fit each other.
    HTTPHeaders type;
    type.AddHeader("Content-Type", contentType);
    ASSERT_TRUE(type.GetHeaderPart("content-type", "boundary", boundary));
    MultipartBody back;
    back.ParseMultipart(wire, boundary);
    EXPECT_EQ(back.GetPartData(L"upload"), std::string("%41\x00\xFF", 5));
    EXPECT_EQ(back.FindPart(L"upload")->headers.GetHeader("content-type"), "application/octet-stream");

    const kvtest::ProcessResult peer = PythonReadsMultipart(contentType, wire);
    ASSERT_EQ(peer.exitCode, 0) << peer.err;
    // "say" sorts before "upload", although the upload was added first.
    EXPECT_EQ(peer.out, "say \"hi\"=68656c6c6f|upload=25343100ff\n");
}

// Parts go out in name order whatever order they were added in, a replaced
// one in its name's place, and python's MIME parser reads them so.
TEST(MultipartTest, PartsAreWrittenInNameOrder)
{
    MultipartBody form;
    form.AddPart(L"b", std::wstring(L"2"));
    form.AddPart(L"a", std::wstring(L"1"));
    std::string contentType;
    EXPECT_EQ(form.Serialize(contentType), "a=1&b=2");

    MultipartBody body;
    body.AddPart(L"username", std::string("ana"));
    body.AddPart(L"password", std::string("old"));
    body.AddPart(L"items[0][name]", std::wstring(L"W\u00e4nd"));
    // Adding under an existing name replaces the part, so three parts remain after four calls.
    body.AddPart(L"password", std::string("s3cret"));
    ASSERT_EQ(body.GetParts().size(), 3u);
    EXPECT_EQ(body.GetPartData(L"password"), "s3cret");
    EXPECT_EQ(body.Serialize(contentType), "items%5B0%5D%5Bname%5D=W%C3%A4nd&password=s3cret&username=ana");
    // SerializeMultipart gives multipart even for parts that Serialize has just written as
    // URL-encoded.
    const std::string wire = body.SerializeMultipart(contentType);
    ASSERT_EQ(contentType.rfind("multipart/form-data; charset=utf-8; boundary=", 0), 0u);
    const kvtest::ProcessResult peer = PythonReadsMultipart(contentType, wire);
    ASSERT_EQ(peer.exitCode, 0) << peer.err;
    EXPECT_EQ(peer.out, "items[0][name]=57c3a46e64|password=733363726574|username=616e61\n");

    body.Clear();
    // For a repeated name the last value wins: z ends as 3, and two parts are left of the three
    // pairs.
    body.ParseURLEncoded("z=1&a=2&z=3");
    ASSERT_EQ(body.GetParts().size(), 2u);
    EXPECT_EQ(body.GetParts().begin()->first, L"a");
    EXPECT_EQ(body.GetPartData(L"z"), "3");
}

// The writer for peers that read fields by position keeps the order given,
// in both forms.
TEST(MultipartTest, FormWriterKeepsTheOrderGiven)
{
    // Fields are added one by one, and Finish returns the body and sets the content type. Here b
    // stays before a, where MultipartBody would swap them.
    FormWriter encoded(FormWriter::Form::UrlEncoded);
    encoded.Add(L"b", "2");
    encoded.Add(L"a", "1 %");
    std::string contentType;
    EXPECT_EQ(encoded.Finish(contentType), "b=2&a=1%20%25");
    EXPECT_EQ(contentType, "application/x-www-form-urlencoded; charset=utf-8");

    FormWriter multipart(FormWriter::Form::Multipart);
    multipart.Add(L"tool", "reload");
    multipart.Add(L"event", "config");
    HTTPHeaders file;
    file.AddHeader("Content-Disposition", "form-data; name=\"code\"; filename=\"c.txt\"");
    // The optional headers carry the disposition, so this field goes out as a file; python still
    // finds it last, with "0" as hex 30.
    multipart.Add(L"code", "0", &file);
    const std::string wire = multipart.Finish(contentType);
    const kvtest::ProcessResult peer = PythonReadsMultipart(contentType, wire);
    ASSERT_EQ(peer.exitCode, 0) << peer.err;
    EXPECT_EQ(peer.out, "tool=72656c6f6164|event=636f6e666967|code=30\n");
}

// GetPartAsDouble returns the given default unless the whole text is a number. Leading blanks are
// accepted, but a trailing blank or letter is not; empty text, a missing part and 1e999, which is
// beyond the range of a double, also give the default of -1.
TEST(MultipartTest, PartAsDouble)
{
    MultipartBody body;
    body.AddPart(L"ok", std::wstring(L"2.5"));
    body.AddPart(L"lead", std::wstring(L"  2.5"));
    body.AddPart(L"space", std::wstring(L"2.5 "));
    body.AddPart(L"letter", std::wstring(L"2.5x"));
    body.AddPart(L"empty", std::wstring());
    body.AddPart(L"huge", std::wstring(L"1e999"));
    EXPECT_DOUBLE_EQ(body.GetPartAsDouble(L"ok", -1), 2.5);
    EXPECT_DOUBLE_EQ(body.GetPartAsDouble(L"lead", -1), 2.5);
    EXPECT_DOUBLE_EQ(body.GetPartAsDouble(L"space", -1), -1);
    EXPECT_DOUBLE_EQ(body.GetPartAsDouble(L"letter", -1), -1);
    EXPECT_DOUBLE_EQ(body.GetPartAsDouble(L"empty", -1), -1);
    EXPECT_DOUBLE_EQ(body.GetPartAsDouble(L"huge", -1), -1);
    EXPECT_DOUBLE_EQ(body.GetPartAsDouble(L"missing", -1), -1);
}

// A part name is never able to end the generated part head.
TEST(MultipartTest, GeneratedDispositionKeepsLineBreaksOut)
{
    MultipartBody body;
    HTTPHeaders headers;
    headers.AddHeader("Content-Type", "text/plain");
    // The headers hold no disposition, so one is generated from the name. CR and LF become "%0D"
    // and "%0A" there, which keeps the rest of the name inside the quotes instead of starting a
    // new header line.
    body.AddPart(L"evil\r\nX-Injected: 1", headers, "v");
    std::string contentType;
    const std::string wire = body.Serialize(contentType);
    EXPECT_EQ(wire.find("\r\nX-Injected"), std::string::npos);
    EXPECT_NE(wire.find("name=\"evil%0D%0AX-Injected: 1\""), std::string::npos);
}

} // namespace
