// Reading JSON text of a known shape front to back without building values,
// and writing the values met on the way in canonical form: compact, every
// object's keys in ascending byte order, strings escaped and numbers written
// as nlohmann::json writes them (canonical_json's form). Made for the Vault's
// save, whose row cells are most of what the page sends.
//
// A reader answers false for anything it does not take on: malformed text,
// but also well-formed text that it leaves to a full parser (an object with a
// repeated key, a number beyond the range of double, nesting deeper than
// asked). So false says nothing about the text; true means that what was
// read so far is well-formed and that what was written is exactly what
// canonical_json gives for it after nlohmann::json reads it.
#pragma once

#include <forward_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tallowin::vault {

// Whether `text` is valid UTF-8 (checked with vector instructions where the
// processor has them).
bool is_valid_utf8(std::string_view text);

// Not thread-safe; one reader per text.
class JsonReader {
 public:
  // `text` must be valid UTF-8 and outlive the reader.
  explicit JsonReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Each call first skips white space.
  // Takes `c` when it comes next.
  bool take(char c);
  // Whether nothing but white space is left.
  bool at_end();
  bool take_null();
  // Takes a string and puts its decoded text in `out`.
  bool string(std::string& out);
  // Takes one value and appends its canonical form to `out`. The value is
  // level 0 of `max_depth`, and every array or object around a value adds one.
  bool canonical(std::string& out, int max_depth);
  // Where the reader stands.
  const char* position() const { return p_; }

  // Takes an object: for each member, its key goes to `key` and `member(key)`
  // must take the value, answering false to give up.
  template <typename Member>
  bool object(std::string& key, Member&& member) {
    if (!take('{')) return false;
    if (take('}')) return true;
    do {
      if (!string(key) || !take(':') || !member(std::as_const(key))) return false;
    } while (take(','));
    return take('}');
  }

  // Takes an array: `element()` must take each element, answering false to give up.
  template <typename Element>
  bool array(Element&& element) {
    if (!take('[')) return false;
    if (take(']')) return true;
    do {
      if (!element()) return false;
    } while (take(','));
    return take(']');
  }

 private:
  // One member of an object being written: its key, and where in the output
  // its `"key":value` text lies.
  struct Member {
    std::string_view key;
    std::size_t begin;
    std::size_t end;
  };

  void skip_space();
  bool literal(std::string& out, std::string_view word);
  bool hex4(unsigned& code);
  bool read_string(std::string_view& plain, std::string& decoded, bool& escaped);
  bool write_string(std::string& out);
  bool write_number(std::string& out);
  bool write_array(std::string& out, int depth, int max_depth);
  bool write_object(std::string& out, int depth, int max_depth);
  bool write_value(std::string& out, int depth, int max_depth);

  const char* p_;
  const char* end_;
  // Members of the objects still open, innermost last.
  std::vector<Member> members_;
  // Keys that had escapes, decoded; a list, so that views of them stay valid.
  std::forward_list<std::string> decoded_keys_;
  std::string scratch_;
  std::string reordered_;
};

// The canonical form of the one JSON value in `text` (white space allowed
// around it), appended to `out`; false as for JsonReader, and for text that
// is not valid UTF-8.
bool append_canonical_text(std::string& out, std::string_view text, int max_depth);

}  // namespace tallowin::vault
