// Downloads one URL into a folder with the framework's HTTP client, going
// direct, and prints the stored file's path. Run by http_download.sh.
#include "Network/HTTPConnector.h"
#include "Network/Proxy.h"
#include "Network/URI.h"
#include "Utils/CUtils.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: download_bench_korvel URL FOLDER\n");
        return 2;
    }
    try {
        HTTPConnector connector(URI(std::string(argv[1])), nullptr);
        connector.SetNoProxy();
        std::wstring path = HTTPConnector::DownloadUrl(connector, CUtils::StringUTF8ToWstring(argv[2]), nullptr);
        std::printf("%s\n", CUtils::WstringToStringUTF8(path).c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "download failed: %s\n", e.what());
        return 1;
    }
}
