#pragma once

#include <juce_core/juce_core.h>

// Our own stand-ins for the operating-system services the code needs (folders, environment).
namespace Platform
{
// The user's application-data folder (not created). Empty when it cannot be determined.
juce::File getUserApplicationDataFolder();

// The user's documents folder (XDG_DOCUMENTS_DIR, else ~/Documents; not created).
juce::File getUserDocumentsFolder();

// Removes a file (not a folder), with the system's reason when it cannot. Any thread; blocks on the file system.
juce::Result removeFile (const juce::File& file);

// Reads an environment variable into value; false when it is not set.
bool readEnvironment (const char* name, juce::String& value);

// An XDG base folder: the variable's value when it is an absolute path (a relative one is ignored, as the XDG
// rules say), else belowHome inside the user's home folder. Not created; empty when neither can be determined.
// Any thread; does not block.
juce::File xdgBaseFolder (const char* variable, const char* belowHome);

// The device's HTTP port from KOV_DEVICE_HTTP_PORT with atoi's rules: 1..65535, else 80.
int httpPortFromEnvironment();

// atoi's reading of a text (leading blanks, a sign, digits up to the first other character).
int atoiLike (const juce::String& text);

// Whether bytes are valid UTF-8 throughout (zero bytes included, and what follows them). The framework's
// text and XML readers step past the end of text that is not, so outside text is checked first. Pure.
bool isValidUtf8 (const void* data, size_t size);

// Gives the allocator's free pages back to the system (glibc's malloc_trim). Freeing a block of a few MiB raises
// glibc's thresholds for the whole process, after which its heap keeps up to twice that much free memory for
// good; this returns it. It changes no setting of the allocator, but walks every heap of the process (the host's
// too) under its lock: call it rarely, and not on the audio thread.
void returnFreeMemoryToSystem();

// Whether XML text holds a processing instruction ("<?") anywhere but as its leading declaration. The
// framework's XML reader loops for good on one inside an element when text follows it. Pure.
bool hasInnerProcessingInstruction (const juce::String& xmlText);
} // namespace Platform
