# Writes the notification artwork as byte arrays into one C++ file.
# cmake -DOUT=<file.cpp> -DLOGO=<logo.png> -DBANNER=<banner.png> -P embed_art.cmake
function(array_of name file out)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  set(${out} "const std::uint8_t ${name}[] = {\n${bytes}\n};\n" PARENT_SCOPE)
endfunction()
array_of(kLogo ${LOGO} logo)
array_of(kBanner ${BANNER} banner)
file(WRITE ${OUT}.tmp "// Generated from core/desktop/art by embed_art.cmake.\n#include \"core/desktop/notification_art.h\"\n\nnamespace tallowin {\nnamespace {\n${logo}${banner}}  // namespace\n\nstd::span<const std::uint8_t> notification_logo_png() { return kLogo; }\nstd::span<const std::uint8_t> notification_banner_png() { return kBanner; }\n\n}  // namespace tallowin\n")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
