#pragma once

#include "core/CaldrithProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace caldrith::cli
{
// A command-line failure: the message goes to standard error and the tool exits with status 2.
struct UsageError
{
    std::string message;
};

// Options of the form --name VALUE or --flag; repeated options keep every value in order.
class Arguments
{
public:
    Arguments (std::vector<std::string> args, const std::vector<std::string>& flags,
               const std::vector<std::string>& valued);

    bool has (const std::string& name) const { return values.count (name) > 0; }
    std::optional<std::string> get (const std::string& name) const;
    std::vector<std::string> all (const std::string& name) const;
    double number (const std::string& name, double fallback, double min, double max) const;
    const std::vector<std::string>& positional() const { return rest; }

private:
    std::map<std::string, std::vector<std::string>> values;
    std::vector<std::string> rest;
};

double parseNumber (const std::string& text, const std::string& what);

juce::RangedAudioParameter& findParameter (CaldrithProcessor& p, const std::string& id);

// Applies ID=VALUE; VALUE is a plain number (a choice's index) or a choice's name ("Grain"), and
// ID=@TEXT goes through the parameter's own text parsing, as typing TEXT into its field would.
void applySet (CaldrithProcessor& p, const std::string& assignment);

juce::String stateXml (CaldrithProcessor& p);
} // namespace caldrith::cli
