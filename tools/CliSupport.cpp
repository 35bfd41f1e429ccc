/*
 * Turns command-line words into options and positional arguments, and turns option text into
 * changes on a live processor. Arguments sorts the words once at construction, and its getters
 * then read the stored lists without changing them. applySet finds the parameter, reduces the
 * value to the 0 to 1 scale and hands it to the processor. Bad input throws UsageError, so callers
 * need no error codes.
 */
#include "CliSupport.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace caldrith::cli
{
Arguments::Arguments (std::vector<std::string> args, const std::vector<std::string>& flags,
                      const std::vector<std::string>& valued)
{
    auto contains = [] (const std::vector<std::string>& list, const std::string& s)
    { return std::find (list.begin(), list.end(), s) != list.end(); };

    for (size_t i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Looks for the dashes at position 0 alone, so "-3" and a bare "--" count as positional
        // and a negative number can follow a command.
        if (a.rfind ("--", 0) != 0 || a.size() == 2)
        {
            rest.push_back (a);
            continue;
        }
        const auto name = a.substr (2);
        if (contains (flags, name))
            values[name].push_back ("1");
        else if (contains (valued, name))
        {
            if (i + 1 >= args.size())
                throw UsageError {"option --" + name + " needs a value"};
            // Takes the next word whatever it looks like, so "--ppq -1" works; the extra step of i
            // keeps the value from being read again.
            values[name].push_back (args[++i]);
        }
        else
            throw UsageError {"unknown option --" + name};
    }
}

std::optional<std::string> Arguments::get (const std::string& name) const
{
    auto it = values.find (name);
    if (it == values.end())
        return std::nullopt;
    // The last of a repeated option wins. back() needs a non-empty list, which holds because an
    // entry is made only together with its first value.
    return it->second.back();
}

std::vector<std::string> Arguments::all (const std::string& name) const
{
    auto it = values.find (name);
    return it == values.end() ? std::vector<std::string> {} : it->second;
}

double Arguments::number (const std::string& name, double fallback, double min, double max) const
{
    const auto text = get (name);
    if (! text)
        return fallback;
    const double v = parseNumber (*text, "--" + name);
    if (v < min || v > max)
        throw UsageError {"--" + name + " must be between " + juce::String (min).toStdString() + " and " +
                          juce::String (max).toStdString()};
    return v;
}

double parseNumber (const std::string& text, const std::string& what)
{
    // strtod leaves errno alone on success, so an old ERANGE would otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod (text.c_str(), &end);
    // Empty text needs its own test because strtod then stops on the terminator, as it does after
    // a full match; "1.5x" stops on the x.
    if (text.empty() || end == nullptr || *end != '\0' || errno == ERANGE || ! std::isfinite (v))
        throw UsageError {what + ": not a number: '" + text + "'"};
    return v;
}

juce::RangedAudioParameter& findParameter (CaldrithProcessor& p, const std::string& id)
{
    if (auto* param = p.getParameterTree().getParameter (juce::String (id)))
        return *param;
    throw UsageError {"unknown parameter id '" + id + "'"};
}

void applySet (CaldrithProcessor& p, const std::string& assignment)
{
    // Splits at the first '=', so the value itself may hold more of them.
    const auto eq = assignment.find ('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageError {"--set needs ID=VALUE, got '" + assignment + "'"};

    auto& param = findParameter (p, assignment.substr (0, eq));
    const auto valueText = assignment.substr (eq + 1);

    // ID=@TEXT: the text exactly as the parameter reads a typed entry ("@4" voices, "@LP 24").
    if (! valueText.empty() && valueText[0] == '@')
    {
        param.setValueNotifyingHost (param.getValueForText (juce::String (valueText.substr (1))));
        return;
    }

    float normalised;
    char* end = nullptr;
    const double plain = std::strtod (valueText.c_str(), &end);
    if (! valueText.empty() && end != nullptr && *end == '\0' && std::isfinite (plain))
    {
        const auto& range = param.getNormalisableRange();
        // Out-of-range numbers are clamped here, not refused as in Arguments::number.
        normalised = range.convertTo0to1 (std::clamp ((float) plain, range.start, range.end));
    }
    else
    {
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&param))
        {
            // Matches without regard to case.
            const int index = choice->choices.indexOf (juce::String (valueText), true);
            if (index < 0)
                throw UsageError {"parameter '" + assignment.substr (0, eq) + "' has no choice '" + valueText + "'"};
            normalised = choice->convertTo0to1 ((float) index);
        }
        else
            normalised = param.getValueForText (juce::String (valueText));
    }
    param.setValueNotifyingHost (normalised);
}

juce::String stateXml (CaldrithProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    return xml != nullptr ? xml->toString() : juce::String();
}
} // namespace caldrith::cli
