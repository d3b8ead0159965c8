#include "glasview/BrowserApp.h"

#include "Utils/CUtils.h"

// Twelve bars around a 200 x 200 box, 30 degrees apart, fading in turn.
const std::wstring& BrowserApp::LoadingPage()
{
    static const std::wstring page = [] {
        std::wstring bars;
        for (int i = 0; i < 12; ++i) {
            bars += L"<div style=\"transform:rotate(" + std::to_wstring(i * 30) +
                    L"deg) translate(0,-60px);animation-delay:" + std::to_wstring((i - 11) * 1000 / 12) +
                    L"ms\"></div>";
        }
        return L"<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Loading</title><style>"
               L"html,body{margin:0;height:100%;background:#fff}"
               L"#spinner{position:fixed;left:50%;top:45%;margin:-96px 0 0 -96px;width:200px;height:200px;"
               L"transform:scale(0.32)}"
               L"#spinner div{position:absolute;left:93px;top:80px;width:14px;height:40px;border-radius:4px;"
               L"background:#4AADAB;animation:fade 1s linear infinite}"
               L"@keyframes fade{from{opacity:1}to{opacity:0}}"
               L"</style></head><body><div id=\"spinner\">" +
               bars + L"</div></body></html>";
    }();
    return page;
}

std::string BrowserApp::LoadingPageAddress(const std::wstring& windowTitle)
{
    std::wstring page = LoadingPage();
    const size_t title = page.find(L"<title>");
    if (title != std::wstring::npos)
        page.insert(title + 7, windowTitle + L" - ");
    const std::string utf8 = CUtils::WstringToStringUTF8(page);
    return "data:text/html;base64," + CefBase64Encode(utf8.data(), utf8.size()).ToString();
}
