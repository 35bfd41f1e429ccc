// Post-build fix for the LV2 bundle that JUCE 7.0.5 generates.
//
// JUCE writes each choice parameter's labels at normalised positions (0, 1/3, 2/3, 1 for four choices) while
// the parameter's lv2:minimum and lv2:maximum, and the values hosts send, are plain (0 … 3). Hosts then
// show the wrong choice names. This tool moves every scale point of dsp.ttl to the plain value of its
// step. It writes every range, default and scale point as a float literal ("1.0", not "1"), as the
// parameters are floats, and drops the maintainer's e-mail when it is empty ("foaf:mbox <>" would read as a
// link to the bundle itself). It also refuses a bundle that does not name the plug-in URI, which is what
// happens when the LV2 URI definition does not reach the plug-in.
//
// Usage: caldrith_lv2_ttl_fix BUNDLE_DIR PLUGIN_URI
// Running it again on a fixed bundle changes nothing.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace
{
struct Failure
{
    std::string message;
};

std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        throw Failure {"cannot read " + path};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void replaceFile (const std::string& path, const std::string& text)
{
    // Written beside the target and renamed, so a failed write never leaves half a file for hosts.
    const auto temporary = path + ".tmp";
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (! out.flush())
            throw Failure {"cannot write " + temporary};
    }
    if (std::rename (temporary.c_str(), path.c_str()) != 0)
        throw Failure {"cannot replace " + path};
}

std::vector<std::string> splitLines (const std::string& text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size())
    {
        const auto end = text.find ('\n', start);
        if (end == std::string::npos)
        {
            lines.push_back (text.substr (start));
            break;
        }
        lines.push_back (text.substr (start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string_view trimmed (std::string_view s)
{
    const auto first = s.find_first_not_of (" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of (" \t\r");
    return s.substr (first, last - first + 1);
}

bool startsWith (std::string_view s, std::string_view prefix) { return s.substr (0, prefix.size()) == prefix; }

// Where the number after `key` sits on a line such as "\tlv2:maximum 3\t ;", and its value.
struct NumberOnLine
{
    std::size_t begin, end;
    double value;
};

std::optional<NumberOnLine> numberAfter (std::string_view line, std::string_view key)
{
    const auto rest = trimmed (line);
    if (! startsWith (rest, key))
        return std::nullopt;
    auto begin = (std::size_t) (rest.data() - line.data()) + key.size();
    while (begin < line.size() && (line[begin] == ' ' || line[begin] == '\t'))
        ++begin;
    double value = 0.0;
    const auto result = std::from_chars (line.data() + begin, line.data() + line.size(), value);
    if (result.ec != std::errc() || result.ptr == line.data() + begin)
        return std::nullopt;
    return NumberOnLine {begin, (std::size_t) (result.ptr - line.data()), value};
}

std::string formatNumber (double value)
{
    // Shortest text that reads back as the same float: "2", "-3", "0.5".
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), (float) value);
    return std::string (buffer, result.ptr);
}

// The same number as a Turtle literal that reads as a float, never as an integer.
std::string floatLiteral (double value)
{
    auto text = formatNumber (value);
    if (text.find_first_of (".en") == std::string::npos)
        text += ".0";
    return text;
}

// Rewrites the number of a range, default or scale point line as a float literal; true when it changed.
bool makeFloat (std::string& line)
{
    for (const auto* key : {"lv2:default", "lv2:minimum", "lv2:maximum", "rdf:value"})
        if (auto n = numberAfter (line, key))
        {
            const auto literal = floatLiteral (n->value);
            if (line.compare (n->begin, n->end - n->begin, literal) == 0)
                return false;
            line = line.substr (0, n->begin) + literal + line.substr (n->end);
            return true;
        }
    return false;
}

bool isEmptyMailbox (const std::string& line)
{
    const auto t = trimmed (line);
    if (! startsWith (t, "foaf:mbox") || ! startsWith (trimmed (t.substr (9)), "<>"))
        return false;
    // Only a predicate followed by others can go without repairing the punctuation around it.
    if (trimmed (trimmed (t.substr (9)).substr (2)) != ";")
        throw Failure {"an empty foaf:mbox that does not end with ';': " + line};
    return true;
}

bool near (double a, double b) { return std::abs (a - b) <= 1.0e-4 * std::max (1.0, std::abs (b)); }

struct ScalePoint
{
    std::size_t line;
    NumberOnLine number;
};

// Fixes the scale points of one subject (a run of non-empty lines); returns true when it changed a line.
bool fixSubject (std::vector<std::string>& lines, std::size_t first, std::size_t last)
{
    std::optional<double> minimum, maximum;
    std::vector<ScalePoint> points;

    for (auto i = first; i < last; ++i)
    {
        if (auto n = numberAfter (lines[i], "lv2:minimum"))
            minimum = n->value;
        else if (auto n = numberAfter (lines[i], "lv2:maximum"))
            maximum = n->value;
        else if (auto n = numberAfter (lines[i], "rdf:value"))
            points.push_back ({i, *n});
        else if (startsWith (trimmed (lines[i]), "rdf:value"))
            throw Failure {"unreadable scale point value in line " + std::to_string (i + 1) + ": " + lines[i]};
    }

    if (points.empty())
        return false;

    const auto subject = std::string (trimmed (lines[first]));
    if (! minimum || ! maximum)
        throw Failure {subject + " has scale points but no lv2:minimum and lv2:maximum"};

    bool changed = false;
    const auto steps = points.size() - 1;

    for (std::size_t step = 0; step < points.size(); ++step)
    {
        const auto normalised = steps == 0 ? 0.0 : (double) step / (double) steps;
        const auto plain = *minimum + (*maximum - *minimum) * normalised;
        const auto found = points[step].number.value;

        if (near (found, plain))
            continue;

        // Anything but JUCE's normalised position means another writer; better to stop than to guess.
        if (! near (found, normalised))
            throw Failure {subject + ": scale point " + std::to_string (step) + " has value " + formatNumber (found) +
                           ", neither its normalised position nor its plain value"};

        auto& line = lines[points[step].line];
        const auto& number = points[step].number;
        line = line.substr (0, number.begin) + formatNumber (plain) + line.substr (number.end);
        changed = true;
    }

    return changed;
}

void requireUri (const std::string& path, const std::string& uri)
{
    if (readFile (path).find ("<" + uri) == std::string::npos)
        throw Failure {path + " does not name <" + uri + ">: the plug-in was built without its LV2 URI"};
}

void fixBundle (const std::string& bundle, const std::string& uri)
{
    requireUri (bundle + "/manifest.ttl", uri);
    const auto dspPath = bundle + "/dsp.ttl";
    requireUri (dspPath, uri);

    const auto original = readFile (dspPath);
    auto lines = splitLines (original);

    bool changed = false;
    for (std::size_t i = 0; i < lines.size();)
    {
        if (trimmed (lines[i]).empty())
        {
            ++i;
            continue;
        }
        auto end = i;
        while (end < lines.size() && ! trimmed (lines[end]).empty())
            ++end;
        changed = fixSubject (lines, i, end) || changed;
        i = end;
    }

    for (auto line = lines.begin(); line != lines.end();)
    {
        // A trailing ';' before the closing bracket is valid Turtle, so the line can simply go.
        if (isEmptyMailbox (*line))
        {
            line = lines.erase (line);
            changed = true;
            continue;
        }
        changed = makeFloat (*line) || changed;
        ++line;
    }

    if (! changed)
        return;

    std::string text;
    text.reserve (original.size());
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        text += lines[i];
        if (i + 1 < lines.size() || original.back() == '\n')
            text += '\n';
    }
    replaceFile (dspPath, text);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s BUNDLE_DIR PLUGIN_URI\n", argv[0]);
        return 2;
    }

    try
    {
        fixBundle (argv[1], argv[2]);
    }
    catch (const Failure& failure)
    {
        std::fprintf (stderr, "%s: %s\n", argv[0], failure.message.c_str());
        return 1;
    }
    return 0;
}
