// What the engine reads from a page's markup: title, frames, icons.
#include "browser/BrowserInternal.h"

#include "Utils/CUtils.h"

#include <optional>

namespace cefstand::detail {

// Finds titles, frame sources and icon links by plain text search, without building a document
// tree, and resolves references against a base address. The searches run on a copy from
// LowerAscii, while values are cut from the original to keep their case. This works because
// LowerAscii changes bytes in place and never the length, so a position in one string is valid in
// the other. Cut values then pass through DecodeEntities.
std::string LowerAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

namespace {

std::string DecodeEntities(std::string s)
{
    // The ampersand entry must stay last. "&amp;lt;" then becomes "&lt;" and stops there; decoded
    // first, its ampersand would form a new entity and end as "<".
    static const std::pair<const char*, const char*> table[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& e : table)
        CUtils::ReplaceAllSubstrings(s, e.first, e.second);
    return s;
}

} // namespace

// On false the caller's title is left untouched.
bool FindTitle(const std::string& html, std::string& title)
{
    const std::string lower = LowerAscii(html);
    const size_t open = lower.find("<title>");
    if (open == std::string::npos)
        return false;
    const size_t close = lower.find("</title>", open);
    if (close == std::string::npos)
        return false;
    // 7 is the length of "<title>". For "<title>A&amp;B</title>" open is 0 and close is 14, so 7
    // characters are cut and decoded to "A&B".
    title = DecodeEntities(html.substr(open + 7, close - open - 7));
    return true;
}

std::vector<std::string> FindFrameSources(const std::string& html)
{
    std::vector<std::string> sources;
    const std::string lower = LowerAscii(html);
    size_t at = 0;
    while ((at = lower.find("<iframe", at)) != std::string::npos) {
        // The tag ends at the first ">" outside a quoted value.
        size_t i = at + 7;
        char quote = 0;
        std::string src;
        bool haveSrc = false;
        while (i < html.size() && (quote || html[i] != '>')) {
            // A source counts outside quotes and after white space, so "data-src=" or a "src="
            // inside another value is passed over. Looking at i - 1 is valid because i starts 7
            // past the tag's beginning.
            if (!quote && lower.compare(i, 4, "src=") == 0 &&
                (html[i - 1] == ' ' || html[i - 1] == '\t' || html[i - 1] == '\n')) {
                size_t from = i + 4;
                const char q = from < html.size() ? html[from] : 0;
                size_t to;
                if (q == '"' || q == '\'') {
                    ++from;
                    to = html.find(q, from);
                } else
                    to = html.find_first_of(" \t\n>", from);
                // An unterminated value ends the scan of this tag; i still lies past "<iframe", so
                // the outer search moves forward.
                if (to == std::string::npos)
                    break;
                src = html.substr(from, to - from);
                haveSrc = true;
                // Step past the closing quote, or it would be taken for the opening of a new
                // value. An unquoted value stops on its delimiter, which may be the ">" that ends
                // the tag.
                i = (q == '"' || q == '\'') ? to + 1 : to;
                continue;
            }
            if (quote && html[i] == quote)
                quote = 0;
            else if (!quote && (html[i] == '"' || html[i] == '\''))
                quote = html[i];
            ++i;
        }
        if (haveSrc)
            sources.push_back(DecodeEntities(src));
        at = i;
    }
    return sources;
}

// The href of every <link> whose rel names "icon", in page order.
std::vector<std::string> FindIconLinks(const std::string& html)
{
    std::vector<std::string> links;
    const std::string lower = LowerAscii(html);
    // Looks for the name within one tag and accepts it after white space, so "data-href=" does not
    // answer for "href". Gives nullopt when the value is missing or runs past the tag's end.
    auto attribute = [&](size_t from, size_t to, const std::string& name) -> std::optional<std::string> {
        size_t at = from;
        while ((at = lower.find(name + "=", at)) != std::string::npos && at < to) {
            const char before = at > 0 ? lower[at - 1] : ' ';
            if (before != ' ' && before != '\t' && before != '\n') {
                at += name.size();
                continue;
            }
            size_t start = at + name.size() + 1;
            const char q = start < html.size() ? html[start] : 0;
            size_t end;
            if (q == '"' || q == '\'') {
                ++start;
                end = html.find(q, start);
            } else
                end = html.find_first_of(" \t\n>", start);
            if (end == std::string::npos || end > to)
                return std::nullopt;
            return DecodeEntities(html.substr(start, end - start));
        }
        return std::nullopt;
    };
    size_t at = 0;
    while ((at = lower.find("<link", at)) != std::string::npos) {
        const size_t end = lower.find('>', at);
        if (end == std::string::npos)
            break;
        const std::optional<std::string> rel = attribute(at, end, "rel");
        const std::optional<std::string> href = attribute(at, end, "href");
        if (rel && href && !href->empty()) {
            const std::string r = LowerAscii(*rel);
            // Covers "icon" alone, first or after a space: "shortcut icon" matches, while
            // "apple-touch-icon" does not because a hyphen comes before the word.
            if (r == "icon" || r.find("icon ") == 0 || r.find(" icon") != std::string::npos)
                links.push_back(*href);
        }
        at = end;
    }
    return links;
}

// Absolute and data references come back unchanged, as does any reference whose base has no "://".
// A leading slash replaces the base's whole path; other references replace what follows its last
// directory slash.
std::string Resolve(const std::string& base, const std::string& ref)
{
    if (ref.find("://") != std::string::npos || ref.rfind("data:", 0) == 0 || base.rfind("data:", 0) == 0)
        return ref;
    const size_t scheme = base.find("://");
    if (scheme == std::string::npos)
        return ref;
    const size_t pathStart = base.find('/', scheme + 3);
    const std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
    if (!ref.empty() && ref[0] == '/')
        return origin + ref;
    std::string dir = pathStart == std::string::npos ? origin + "/" : base.substr(0, base.rfind('/') + 1);
    // A slash inside the query is no directory. With the base path /b/c?x=/d the first cut leaves
    // /b/c?x=/, and searching back from the "?" shortens it to /b/.
    const size_t query = dir.find('?');
    if (query != std::string::npos)
        dir = dir.substr(0, dir.rfind('/', query) + 1);
    return dir + ref;
}

} // namespace cefstand::detail
