// Why a call is refused, in words every host shows the same way: the
// reasons, and a refusal carrying one with its message. The rules of each
// function (calls/*_rules.h) return refusals; a host turns one into its own
// error (imrestore:<function>:<reason> in Octave and MATLAB, ValueError,
// TypeError or MemoryError in Python).
#pragma once

#include <cstdarg>
#include <cstdio>

// The last part of an error's identifier. Listed once, so that a misspelt
// reason cannot invent an identifier.
enum class Reason {
    notEnoughInputs,
    tooManyInputs,
    notEnoughOutputs,
    tooManyOutputs,
    invalidArgument,     // an argument of the wrong class, shape or value
    inconsistentSizes,   // an array smaller than PARAMS says
    invalidSize,         // a dimension the wavelet levels do not divide
    noLevels,            // no wavelet level fits
    tooLarge,            // a result larger than the machine's memory
    outOfMemory,
    invalidImage,        // a denoiser's image: its class, shape or values
    invalidOption,       // a denoiser's option
    imageTooSmall,       // an image too small for a denoiser's patches
    interrupted,         // Ctrl-C
};

inline const char* reasonName(Reason reason)
{
    static const char* const names[] = {"notEnoughInputs", "tooManyInputs",     "notEnoughOutputs", "tooManyOutputs",
                                        "invalidArgument", "inconsistentSizes", "invalidSize",      "noLevels",
                                        "tooLarge",        "outOfMemory",       "invalidImage",     "invalidOption",
                                        "imageTooSmall",   "interrupted"};
    static_assert(sizeof names / sizeof names[0] == static_cast<int>(Reason::interrupted) + 1,
                  "one name per reason");
    return names[static_cast<int>(reason)];
}

// A refused call: its reason and message. Empty (refused() false) when the
// rules let the call through.
struct Refusal {
    bool refused = false;
    Reason reason = Reason::invalidArgument;
    char text[512] = {};

    explicit operator bool() const { return refused; }
};

// A refusal for `reason` with a printf-style message.
inline Refusal refuse(Reason reason, const char* format, ...)
{
    Refusal refusal;
    refusal.refused = true;
    refusal.reason = reason;
    va_list args;
    va_start(args, format);
    std::vsnprintf(refusal.text, sizeof refusal.text, format, args);
    va_end(args);
    return refusal;
}
