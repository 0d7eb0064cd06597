/*
 * Writes and reads file chunk frames as fixed JSON text, without a general JSON parser or writer
 * on the usual path. The writer sizes the string once and encodes the bytes straight into it. The
 * reader accepts just the exact layout the writer produces and returns nothing for any other text.
 * It only checks which characters the data holds; decoding is a separate step that also checks
 * length and padding.
 */
#include "localchat/frames/file_chunk.h"

#include <array>
#include <charconv>

#include "localchat/frames/frame.h"

namespace tallowin::localchat {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotBase64 = 0xFF;
// Reverse table built at compile time. Characters outside the alphabet map to 0xFF, and so does
// '='.
constexpr auto kValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotBase64);
  for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}();

// The reader compares these pieces byte by byte, so changing one, even by a space, changes what it
// accepts.
constexpr std::string_view kStart = R"({"t":"fileChunk","id":")";
constexpr std::string_view kAfterId = R"(","offset":)";
constexpr std::string_view kAfterOffset = R"(,"data":")";
constexpr std::string_view kEnd = R"("})";

// Characters a JSON writer leaves as they are and a reader takes as they are.
bool plain_text(std::string_view text) {
  for (char c : text)
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  return true;
}

// Needs room for (size + 2) / 3 * 4 characters, adds no terminating zero and returns the end of
// what it wrote.
char* encode_base64(const std::uint8_t* in, std::size_t size, char* out) {
  std::size_t i = 0;
  // Written as i + 3 <= size because size - 3 would wrap around for inputs shorter than three
  // bytes.
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = kAlphabet[v & 63];
  }
  // One byte left gives two characters and two pads: 0x4D becomes "TQ==".
  if (i + 1 == size) {
    const std::uint32_t v = std::uint32_t{in[i]} << 16;
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = '=';
    *out++ = '=';
  } else if (i + 2 == size) {
    const std::uint32_t v = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8;
    *out++ = kAlphabet[v >> 18];
    *out++ = kAlphabet[(v >> 12) & 63];
    *out++ = kAlphabet[(v >> 6) & 63];
    *out++ = '=';
  }
  return out;
}

}  // namespace

void append_file_chunk(std::string& out, std::string_view id, std::uint64_t offset,
                       std::span<const std::uint8_t> bytes) {
  // An id that needs escaping cannot be copied as it is, so it takes the general encoder.
  if (!plain_text(id)) {  // never for a valid message id
    out += encode_frame(FileChunkFrame{std::string(id), offset, [&] {
                                         std::string data((bytes.size() + 2) / 3 * 4, '\0');
                                         encode_base64(bytes.data(), bytes.size(), data.data());
                                         return data;
                                       }()});
    return;
  }
  // The largest 64-bit offset has 20 digits, so to_chars cannot run out of room.
  char digits[20];
  const auto [digits_end, ec] = std::to_chars(digits, digits + sizeof(digits), offset);
  // Four characters for each group of three bytes, counting a started one: 4 bytes take 8
  // characters.
  const std::size_t data_length = (bytes.size() + 2) / 3 * 4;
  const std::size_t start = out.size();
  // Existing content of out is kept. The sum has to match the pieces copied below exactly, as they
  // are written through a raw pointer.
  out.resize(start + kStart.size() + id.size() + kAfterId.size() + static_cast<std::size_t>(digits_end - digits) +
             kAfterOffset.size() + data_length + kEnd.size());
  char* p = out.data() + start;
  p = std::copy(kStart.begin(), kStart.end(), p);
  p = std::copy(id.begin(), id.end(), p);
  p = std::copy(kAfterId.begin(), kAfterId.end(), p);
  p = std::copy(digits, digits_end, p);
  p = std::copy(kAfterOffset.begin(), kAfterOffset.end(), p);
  p = encode_base64(bytes.data(), bytes.size(), p);
  std::copy(kEnd.begin(), kEnd.end(), p);
}

std::optional<FileChunkText> read_file_chunk(std::string_view text) {
  // The length test comes first so that start and end cannot overlap and both can be cut off.
  if (text.size() < kStart.size() + kEnd.size() || !text.starts_with(kStart) || !text.ends_with(kEnd))
    return std::nullopt;
  text.remove_prefix(kStart.size());
  text.remove_suffix(kEnd.size());
  FileChunkText chunk;
  const auto id_end = text.find('"');
  if (id_end == std::string_view::npos) return std::nullopt;
  chunk.id = text.substr(0, id_end);
  // With backslashes refused, the first quote found is the real end of the id.
  if (!plain_text(chunk.id) || !text.substr(id_end).starts_with(kAfterId)) return std::nullopt;
  text.remove_prefix(id_end + kAfterId.size());
  // A number as JSON writes it: no sign, no leading zero, no fraction.
  const auto [offset_end, ec] = std::from_chars(text.data(), text.data() + text.size(), chunk.offset);
  const auto offset_length = static_cast<std::size_t>(offset_end - text.data());
  // An offset beyond 64 bits or without digits sets ec. "0" passes, "01" does not.
  if (ec != std::errc() || offset_length == 0 || (text[0] == '0' && offset_length > 1)) return std::nullopt;
  text.remove_prefix(offset_length);
  if (!text.starts_with(kAfterOffset)) return std::nullopt;
  text.remove_prefix(kAfterOffset.size());
  // Lets '=' through at any position; decode_chunk_data() checks where padding stands.
  for (char c : text)
    if (c != '=' && kValues[static_cast<unsigned char>(c)] == kNotBase64) return std::nullopt;
  chunk.data = text;
  return chunk;
}

bool decode_chunk_data(std::string_view text, Bytes& out) {
  // The contents of out count only when the result is true: a bad length leaves it empty, a later
  // failure leaves it partly filled.
  out.clear();
  if (text.size() % 4 != 0) return false;
  // Sized for a text without padding and shortened at the end, so the loop writes without growing
  // it.
  out.resize(text.size() / 4 * 3);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* o = out.data();
  const std::size_t groups = text.size() / 4;
  for (std::size_t g = 0; g < groups; ++g, in += 4) {
    const std::uint8_t a = kValues[in[0]], b = kValues[in[1]], c = kValues[in[2]], d = kValues[in[3]];
    // Alphabet values are at most 63 and leave the top two bits clear, while 0xFF sets them, so
    // one test covers four characters.
    if (((a | b | c | d) & 0xC0) == 0) {  // four letters of the alphabet
      const std::uint32_t v = std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{c} << 6 | d;
      *o++ = static_cast<std::uint8_t>(v >> 16);
      *o++ = static_cast<std::uint8_t>(v >> 8);
      *o++ = static_cast<std::uint8_t>(v);
      continue;
    }
    // Only the last group may end in padding, and its unused bits must be 0.
    if (g + 1 != groups || a == kNotBase64 || b == kNotBase64 || in[3] != '=') return false;
    if (in[2] == '=') {
      // Two characters carry 12 bits for one byte, so the low 4 must be 0: "TQ==" passes and
      // "TR==" fails. Each byte string thus has a single accepted spelling.
      if (b & 0x0F) return false;
      *o++ = static_cast<std::uint8_t>(a << 2 | b >> 4);
    } else {
      // Three characters carry 18 bits for two bytes, so the low 2 must be 0: "TWE=" passes,
      // "TWF=" fails.
      if (c == kNotBase64 || (c & 0x03)) return false;
      *o++ = static_cast<std::uint8_t>(a << 2 | b >> 4);
      *o++ = static_cast<std::uint8_t>(b << 4 | c >> 2);
    }
  }
  // Drops the one or two bytes that padding left unused.
  out.resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

}  // namespace tallowin::localchat
