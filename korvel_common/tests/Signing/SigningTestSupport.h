#pragma once

// Helpers of the signing tests: fake Java runtimes, PDFs made by reportlab,
// certificates in the personal store.
#include "Signing/JavaSignerHelper.h"
#include "Utils/CUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kvsigntest {

inline std::wstring W(const std::string& s) { return CUtils::StringUTF8ToWstring(s); }
inline std::string U8(const std::wstring& s) { return CUtils::WstringToStringUTF8(s); }

inline void WriteExecutable(const std::string& path, const std::string& text)
{
    CUtils::CreateDirectories(W(path), true);
    kvtest::WriteFile(path, text);
    chmod(path.c_str(), 0755);
}

// A shell script named java that answers "-version" with the given text on
// standard error and, run otherwise, records its arguments in "args", counts
// its runs in "count", prints "answer.<n>" (else "answer") and ends with the
// code in "exit.<n>" (else "exit", else 0), after "delay" seconds if given.
inline std::string FakeJavaScript(const std::string& versionText)
{
    return "#!/bin/sh\n"
           "d=$(dirname \"$0\")\n"
           "if [ \"$1\" = \"-version\" ]; then\n"
           "  echo x >> \"$d/version_runs\"\n"
           "  printf '%s\\n' '" +
           versionText +
           "' >&2\n"
           "  exit 0\n"
           "fi\n"
           "printf '%s\\n' \"$@\" > \"$d/args\"\n"
           "n=$(cat \"$d/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$d/count\"\n"
           "[ -f \"$d/delay\" ] && sleep \"$(cat \"$d/delay\")\"\n"
           "if [ -f \"$d/answer.$n\" ]; then cat \"$d/answer.$n\"; elif [ -f \"$d/answer\" ]; then cat \"$d/answer\"; "
           "fi\n"
           "if [ -f \"$d/exit.$n\" ]; then exit $(cat \"$d/exit.$n\"); fi\n"
           "if [ -f \"$d/exit\" ]; then exit $(cat \"$d/exit\"); fi\n"
           "exit 0\n";
}

// The product's own runtime folder (searched first) with a fake java in it;
// returns the folder of the script.
inline std::string InstallFakeJava(const std::string& versionText = "openjdk version \"1.8.0_361\"")
{
    const std::string folder = U8(CUtils::GetProgramDataKorvelPath()) + "/zulu-jre8/bin";
    WriteExecutable(folder + "/java", FakeJavaScript(versionText));
    return folder;
}

inline int FakeRuns(const std::string& folder)
{
    const std::string path = folder + "/count";
    return kvtest::FileExists(path) ? std::stoi(kvtest::ReadFile(path)) : 0;
}

// A results line as the signer prints it, one code per entry of pages.
inline std::string ResultsAnswer(const std::vector<int>& pages)
{
    std::string json = "QR Code detection results:\n[";
    for (size_t i = 0; i < pages.size(); ++i) {
        if (i)
            json += ",";
        json += "{\"Image\":{\"ImagePath\":\"page\",\"ImageWidth\":10,\"ImageHeight\":10,"
                "\"Bounds\":{\"X\":0,\"Y\":0,\"Width\":595,\"Height\":842}},"
                "\"QRCodeRectangle\":{\"X\":" +
                std::to_string(100 + 10 * i) +
                ",\"Y\":200.5,\"Width\":50,\"Height\":60},"
                "\"Page\":" +
                std::to_string(pages[i]) + ",\"Angle\":" + std::to_string(i * 45) +
                ".7,"
                "\"IsFullImage\":false,\"Identificator\":\"code" +
                std::to_string(i) + "\"}";
    }
    return json + "]\n";
}

// Debian's python3, where its packages (reportlab, cryptography) live.
inline std::string Python() { return kvtest::FileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

inline bool HaveSignerJar() { return kvtest::FileExists(kvtest::BinPath("kvsigner.jar")); }

inline bool HavePython(const std::string& module)
{
    return kvtest::Run({Python(), "-c", "import " + module}).exitCode == 0;
}

// Writes a PDF with reportlab: pages of A4, each code a (page from 1, text,
// x, y, size, rotation in degrees) drawn as a QR widget.
struct QrPlacement
{
    int page;
    std::string text;
    double x, y, size, rotation;
};

inline void MakeQrPdf(const std::string& path, int pages, const std::vector<QrPlacement>& codes)
{
    std::string program = "import sys\n"
                          "from reportlab.pdfgen import canvas\n"
                          "from reportlab.lib.pagesizes import A4\n"
                          "from reportlab.graphics.barcode.qr import QrCodeWidget\n"
                          "from reportlab.graphics.shapes import Drawing\n"
                          "from reportlab.graphics import renderPDF\n"
                          "c = canvas.Canvas(sys.argv[1], pagesize=A4)\n"
                          "codes = [";
    for (const QrPlacement& q : codes)
        program += "(" + std::to_string(q.page) + ",'" + q.text + "'," + std::to_string(q.x) + "," +
                   std::to_string(q.y) + "," + std::to_string(q.size) + "," + std::to_string(q.rotation) + "),";
    program += "]\n"
               "for p in range(1, " +
               std::to_string(pages) +
               " + 1):\n"
               "    c.drawString(72, 800, 'Page %d' % p)\n"
               "    for (page, text, x, y, size, rot) in codes:\n"
               "        if page != p: continue\n"
               "        w = QrCodeWidget(text, barBorder=0)\n"
               "        b = w.getBounds()\n"
               "        d = Drawing(size, size, transform=[size/(b[2]-b[0]),0,0,size/(b[3]-b[1]),0,0])\n"
               "        d.add(w)\n"
               "        c.saveState()\n"
               "        c.translate(x, y)\n"
               "        c.rotate(rot)\n"
               "        renderPDF.draw(d, c, 0, 0)\n"
               "        c.restoreState()\n"
               "    c.showPage()\n"
               "c.save()\n";
    const kvtest::ProcessResult r = kvtest::Run({Python(), "-c", program, path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

// A self-signed RSA certificate with its key in the personal store's folder;
// returns its thumbprint (SHA-1 of the DER form, lower-case hex).
inline std::string AddStoreCertificate(const std::string& name, const std::vector<std::string>& extra = {},
                                       bool keyAsPkcs12 = false)
{
    const char* root = std::getenv("KORVEL_ROOT");
    const std::string store = std::string(root ? root : "") + "/certstores/MY";
    CUtils::CreateDirectories(W(store), false);
    const std::string cert = store + "/" + name + ".pem";
    const std::string key = store + "/" + name + ".key";
    std::vector<std::string> args = {"openssl",  "req",    "-x509",   "-newkey",
                                     "rsa:2048", "-nodes", "-keyout", key,
                                     "-out",     cert,     "-subj",   "/CN=" + name + "/O=Korvel Tests",
                                     "-days",    "30"};
    args.insert(args.end(), extra.begin(), extra.end());
    kvtest::ProcessResult r = kvtest::Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (keyAsPkcs12) {
        r = kvtest::Run({"openssl", "pkcs12", "-export", "-in", cert, "-inkey", key, "-out",
                         store + "/" + name + ".p12", "-passout", "pass:"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::remove(key.c_str());
    }
    r = kvtest::Run({"openssl", "x509", "-in", cert, "-noout", "-fingerprint", "-sha1"});
    std::string print = kvtest::TrimNewlines(r.out.substr(r.out.find('=') + 1));
    std::string thumb;
    for (char c : print)
        if (c != ':')
            thumb += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return thumb;
}

} // namespace kvsigntest
