/*
 * Converts frames to compact JSON text and back. Encoding visits the variant and fills an
 * insertion-ordered JSON object, so the order of the assignments is the order on the wire.
 * Decoding parses the text, requires a single top-level tag, and lets frame_from pull each field
 * through a FieldReader. A field that fails its check leaves a placeholder value and clears the
 * reader's flag, so a decoded frame counts only once decode_frame has looked at that flag.
 */
#include "localchat/frames/frame.h"

#include <limits>
#include <type_traits>

#include <nlohmann/json.hpp>

namespace tallowin::localchat {
namespace {

using OrderedJson = nlohmann::ordered_json;

// Depends on the template parameter so that the assertion using it fails only when a frame kind
// without a branch of its own is instantiated.
template <typename>
constexpr bool kAlwaysFalse = false;

// --- Encoding ---------------------------------------------------------------

OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

// Moving an assignment here changes the text that is sent. FileChunk is the strictest case:
// append_file_chunk must produce the same bytes, and read_file_chunk takes only this field order.
OrderedJson to_ordered_json(const Frame& frame) {
  OrderedJson j = OrderedJson::object();
  j["t"] = std::string(frame_tag(frame));
  std::visit(
      [&j](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, HelloFrame>) {
          j["userId"] = f.user_id;
          j["name"] = f.name;
          j["protocol"] = f.protocol;
          // Tests whether the value is present, not what it is: an idle of false is still written,
          // and only an unset one is left out.
          if (f.idle) j["idle"] = *f.idle;
          if (!f.features.empty()) j["features"] = f.features;
        } else if constexpr (std::is_same_v<T, MessageFrame>) {
          j["id"] = f.id;
          j["to"] = optional_text(f.to);
          j["name"] = f.name;
          j["body"] = f.body;
          j["sentAt"] = f.sent_at;
          if (f.reply_to) j["replyTo"] = *f.reply_to;
          if (f.file) {
            OrderedJson file = OrderedJson::object();
            file["name"] = f.file->name;
            file["mime"] = f.file->mime;
            file["size"] = f.file->size;
            j["file"] = std::move(file);
          }
        } else if constexpr (std::is_same_v<T, AckFrame> || std::is_same_v<T, FileRequestFrame> ||
                             std::is_same_v<T, FileMissingFrame>) {
          j["id"] = f.id;
        } else if constexpr (std::is_same_v<T, PingFrame>) {
          // the tag alone
        } else if constexpr (std::is_same_v<T, StatusFrame>) {
          j["idle"] = f.idle;
        } else if constexpr (std::is_same_v<T, TypingFrame>) {
          j["to"] = optional_text(f.to);
          j["typing"] = f.typing;
        } else if constexpr (std::is_same_v<T, ReadFrame>) {
          j["upTo"] = f.up_to;
        } else if constexpr (std::is_same_v<T, FileChunkFrame>) {
          j["id"] = f.id;
          j["offset"] = f.offset;
          j["data"] = f.data;
        } else {
          static_assert(kAlwaysFalse<T>, "every frame kind is encoded");
        }
      },
      frame);
  return j;
}

// --- Decoding ---------------------------------------------------------------

// Reads the fields of one JSON object. Any missing required field or wrong
// type clears `ok`; the caller then discards the result.
class FieldReader {
 public:
  explicit FieldReader(const OrderedJson& object) : object_(object) {}

  bool ok() const { return ok_; }

  // Like the other readers, returns a harmless value on failure and clears `ok_`. Later reads
  // still run, and a later success never sets the flag again.
  std::string text(const char* key) {
    const OrderedJson* v = required(key);
    if (v && v->is_string()) return v->get<std::string>();
    ok_ = false;
    return {};
  }

  bool boolean(const char* key) {
    const OrderedJson* v = required(key);
    if (v && v->is_boolean()) return v->get<bool>();
    ok_ = false;
    return false;
  }

  std::int64_t signed_integer(const char* key) { return integer_value(required(key)); }

  std::uint64_t unsigned_integer(const char* key) {
    const OrderedJson* v = required(key);
    // The parser stores integers without a minus sign as unsigned, so 5 passes while -1, 5.0 and
    // "5" are refused.
    if (v && v->is_number_unsigned()) return v->get<std::uint64_t>();
    ok_ = false;
    return 0;
  }

  // A string, null or absent.
  std::optional<std::string> nullable_text(const char* key) {
    const OrderedJson* v = optional(key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    ok_ = false;
    return std::nullopt;
  }

  std::optional<bool> optional_boolean(const char* key) {
    const OrderedJson* v = optional(key);
    if (!v) return std::nullopt;
    if (v->is_boolean()) return v->get<bool>();
    ok_ = false;
    return std::nullopt;
  }

  std::vector<std::string> optional_text_list(const char* key) {
    std::vector<std::string> out;
    const OrderedJson* v = optional(key);
    if (!v) return out;
    if (!v->is_array()) {
      ok_ = false;
      return out;
    }
    for (const OrderedJson& item : *v) {
      if (!item.is_string()) {
        ok_ = false;
        // One entry that is not a string fails the whole frame; the entries read before it are
        // dropped.
        return {};
      }
      out.push_back(item.get<std::string>());
    }
    return out;
  }

  std::optional<FileInfo> optional_file(const char* key) {
    const OrderedJson* v = optional(key);
    if (!v) return std::nullopt;
    if (!v->is_object()) {
      ok_ = false;
      return std::nullopt;
    }
    // The nested object gets a reader with a flag of its own, so its failure has to be carried
    // over to this one below. The braces read name, mime and size in that order.
    FieldReader inner(*v);
    FileInfo file{inner.text("name"), inner.text("mime"), inner.unsigned_integer("size")};
    if (!inner.ok()) {
      ok_ = false;
      return std::nullopt;
    }
    return file;
  }

 private:
  const OrderedJson* required(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end()) {
      ok_ = false;
      return nullptr;
    }
    return &*it;
  }

  // Absent and null both read as absent.
  const OrderedJson* optional(const char* key) {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  // Takes null from a failed required() and fails again harmlessly. A parsed 5 is stored as
  // unsigned and -5 as signed, so both forms are handled. The range check comes before the cast:
  // 9223372036854775807 passes, while 9223372036854775808 is refused instead of turning negative.
  std::int64_t integer_value(const OrderedJson* v) {
    if (v && v->is_number_integer()) {
      if (!v->is_number_unsigned()) return v->get<std::int64_t>();
      const auto u = v->get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(u);
      }
    }
    ok_ = false;
    return 0;
  }

  // Only a reference: the parsed object must outlive the reader.
  const OrderedJson& object_;
  bool ok_ = true;
};

// Parses `text` as JSON, noting how often the top-level object names `t`.
// Duplicate keys otherwise keep their last value.
std::optional<OrderedJson> parse_object(std::string_view text, int& tag_count) {
  tag_count = 0;
  // Keys of the outermost object arrive at depth 1, so a `t` inside `file` is not counted. The
  // count is needed because the finished object holds one value per key: {"t":"ping","t":"ack"}
  // would look like a plain ack, but gives a count of 2. Returning true keeps every parsed value.
  auto count_tags = [&tag_count](int depth, OrderedJson::parse_event_t event, OrderedJson& parsed) {
    if (event == OrderedJson::parse_event_t::key && depth == 1 && parsed == "t") ++tag_count;
    return true;
  };
  OrderedJson j = OrderedJson::parse(text.begin(), text.end(), count_tags,
                                     /*allow_exceptions=*/false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// Returns nothing only for an unknown tag. A known tag with bad fields still yields a frame, so
// the caller must check `r.ok()` too.
std::optional<Frame> frame_from(const std::string& tag, FieldReader& r) {
  if (tag == "hello") {
    HelloFrame f;
    f.user_id = r.text("userId");
    f.name = r.text("name");
    f.protocol = r.signed_integer("protocol");
    f.idle = r.optional_boolean("idle");
    f.features = r.optional_text_list("features");
    return f;
  }
  if (tag == "message") {
    MessageFrame f;
    f.id = r.text("id");
    f.to = r.nullable_text("to");
    f.name = r.text("name");
    f.body = r.text("body");
    f.sent_at = r.signed_integer("sentAt");
    f.reply_to = r.nullable_text("replyTo");
    f.file = r.optional_file("file");
    return f;
  }
  if (tag == "ack") return AckFrame{r.text("id")};
  if (tag == "ping") return PingFrame{};
  if (tag == "status") return StatusFrame{r.boolean("idle")};
  if (tag == "typing") {
    TypingFrame f;
    f.to = r.nullable_text("to");
    f.typing = r.boolean("typing");
    return f;
  }
  if (tag == "read") return ReadFrame{r.signed_integer("upTo")};
  if (tag == "fileRequest") return FileRequestFrame{r.text("id")};
  if (tag == "fileChunk") {
    FileChunkFrame f;
    f.id = r.text("id");
    f.offset = r.unsigned_integer("offset");
    f.data = r.text("data");
    return f;
  }
  if (tag == "fileMissing") return FileMissingFrame{r.text("id")};
  return std::nullopt;
}

}  // namespace

std::string_view frame_tag(const Frame& frame) {
  // Indexed by the variant's alternative, so the entries must follow the order of Frame. The
  // assertion compares only the number of entries; two swapped names would still compile.
  constexpr std::string_view kTags[] = {"hello",  "message", "ack",         "ping",      "status",
                                        "typing", "read",    "fileRequest", "fileChunk", "fileMissing"};
  static_assert(std::size(kTags) == std::variant_size_v<Frame>);
  return kTags[frame.index()];
}

std::string encode_frame(const Frame& frame) {
  // An indent of -1 gives the compact form, and false leaves non-ASCII characters as UTF-8 instead
  // of escaping them. The replace handler keeps dump from throwing on invalid UTF-8.
  return to_ordered_json(frame).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::optional<Frame> decode_frame(std::string_view text) {
  int tag_count = 0;
  auto object = parse_object(text, tag_count);
  if (!object || tag_count != 1) return std::nullopt;
  auto tag = object->find("t");
  if (tag == object->end() || !tag->is_string()) return std::nullopt;
  FieldReader reader(*object);
  auto frame = frame_from(tag->get<std::string>(), reader);
  if (!frame || !reader.ok()) return std::nullopt;
  return frame;
}

std::vector<std::string> kept_features(const std::vector<std::string>& features) {
  std::vector<std::string> kept;
  // The bound counts entries looked at, not entries kept. With 40 features of which the first has
  // 33 bytes, that one is skipped but still uses a place, so at most 31 are kept.
  for (std::size_t i = 0; i < features.size() && i < kMaxFeatures; ++i) {
    if (features[i].size() <= kMaxFeatureBytes) kept.push_back(features[i]);
  }
  return kept;
}

}  // namespace tallowin::localchat
