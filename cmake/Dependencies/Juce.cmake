# The framework, from Debian's juce-modules-source.
find_package(JUCE 7.0.5 CONFIG REQUIRED)
