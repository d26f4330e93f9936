# Reverse-domain CLAP id from the maker's web-site host: www.kovarin-audio.example -> example.kovarin-audio.morvex
string(REGEX REPLACE "^www\\." "" _host "${MORVEX_VENDOR_HOST}")
string(REPLACE "." ";" _parts "${_host}")
list(REVERSE _parts)
list(JOIN _parts "." _reversed)
set(MORVEX_CLAP_ID "${_reversed}.morvex")
