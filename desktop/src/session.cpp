/*
 * Turns a session into compact JSON text and back. Writing is done by hand:
 * serialize_stored_session and the helpers it calls append to one shared string, each object
 * through its own ObjectWriter, so the order of the calls is the order of the text. Reading is
 * driven by the Record tables, which are chosen by type: Session leads to read_user, which reads a
 * User, whose blocks go through read_blocks as Block records. Each key is spelled once in a writer
 * and once in a table, so a change to one needs the same change in the other.
 */
#include "session.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include <telvo/json/strict.hpp>
#include <telvo/json/write.hpp>
#include <telvo/models/json.hpp>

namespace telvo::secrets {

// ---------------------------------------------------------------- writing

namespace {

// Each writer appends one member: the separating comma unless it opens the
// object, the key, the colon and the value.
class ObjectWriter {
 public:
  // The opening brace is written here, but no destructor writes the closing one: close() must be
  // called once, after the last member.
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  void close() { out_ += '}'; }

  void text(std::string_view key, std::string_view value) {
    // The parameter hides the method of the same name, hence the explicit this.
    this->key(key);
    json::write_string(out_, value);
  }
  // An empty optional still writes its key, with null as the value, so the set of keys never
  // depends on the data.
  void optional_text(std::string_view key, const std::optional<std::string>& value) {
    this->key(key);
    if (value) {
      json::write_string(out_, *value);
    } else {
      out_ += "null";
    }
  }
  void boolean(std::string_view key, bool value) {
    this->key(key);
    out_ += value ? "true" : "false";
  }
  void integer(std::string_view key, std::int64_t value) {
    this->key(key);
    out_ += std::to_string(value);
  }
  void optional_integer(std::string_view key, std::optional<std::int64_t> value) {
    this->key(key);
    out_ += value ? std::to_string(*value) : "null";
  }
  template <models::StoredEnum E>
  void optional_enum(std::string_view key, std::optional<E> value) {
    this->key(key);
    if (value) {
      json::write_string(out_, models::as_str(*value));
    } else {
      out_ += "null";
    }
  }
  template <models::StoredEnum E>
  void enumeration(std::string_view key, E value) {
    this->key(key);
    json::write_string(out_, models::as_str(value));
  }
  // Days are written as numbers, not characters: the bytes 1 and 3 give [1,3], and an empty list
  // gives [].
  void weekdays(std::string_view key, const std::vector<std::uint8_t>& days) {
    this->key(key);
    out_ += '[';
    for (std::size_t i = 0; i < days.size(); ++i) {
      if (i) out_ += ',';
      out_ += std::to_string(unsigned{days[i]});
    }
    out_ += ']';
  }
  // Starts a nested value; the caller writes it.
  std::string& nested(std::string_view key) {
    // The returned string already ends in the key and its colon. The caller must append exactly
    // one complete value before the next member is added, because the next key() call puts its
    // comma directly behind whatever is there.
    this->key(key);
    return out_;
  }

 private:
  // The flag belongs to one writer, so a nested object starts without a comma while its parent
  // goes on with one. An "id" of "a" followed by a true "isFixed" gives {"id":"a","isFixed":true}.
  void key(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    json::write_string(out_, key);
    out_ += ':';
  }
  std::string& out_;
  bool first_ = true;
};

void write_block(std::string& out, const models::DailyTimeBlock& b) {
  ObjectWriter w(out);
  w.text("id", b.id);
  w.text("title", b.title);
  w.enumeration("kind", b.kind);
  w.boolean("isFixed", b.is_fixed);
  w.weekdays("weekdays", b.weekdays);
  w.integer("startMinute", b.start_minute);
  w.integer("endMinute", b.end_minute);
  w.optional_text("goalId", b.goal_id);
  w.text("colorToken", b.color_token);
  w.boolean("isEnabled", b.is_enabled);
  w.integer("sortOrder", b.sort_order);
  w.integer("createdAt", b.created_at);
  w.integer("updatedAt", b.updated_at);
  w.integer("version", b.version);
  w.close();
}

void write_linked_methods(std::string& out, const api::LinkedMethods& m) {
  ObjectWriter w(out);
  w.boolean("phone", m.phone);
  w.boolean("emailPassword", m.email_password);
  w.boolean("google", m.google);
  w.close();
}

void write_user(std::string& out, const api::TelvoUser& u) {
  ObjectWriter w(out);
  w.text("id", u.id);
  w.optional_text("phone", u.phone);
  w.optional_text("email", u.email);
  w.optional_text("displayName", u.display_name);
  w.optional_text("avatarUrl", u.avatar_url);
  w.text("role", u.role);
  w.text("planTier", u.plan_tier);
  w.optional_integer("planExpiresAt", u.plan_expires_at);
  w.text("locale", u.locale);
  w.optional_enum("useCase", u.use_case);
  w.optional_enum("themeStyle", u.theme_style);
  w.boolean("onboardingCompleted", u.onboarding_completed);
  // This is the same string as out, not a separate buffer. ObjectWriter knows only objects, so the
  // brackets and commas of the array are placed by hand, and write_block opens a fresh writer for
  // each element.
  std::string& blocks = w.nested("dailyBlocks");
  blocks += '[';
  for (std::size_t i = 0; i < u.daily_blocks.size(); ++i) {
    if (i) blocks += ',';
    write_block(blocks, u.daily_blocks[i]);
  }
  blocks += ']';
  write_linked_methods(w.nested("linkedMethods"), u.linked_methods);
  w.optional_integer("createdAt", u.created_at);
  w.close();
}

}  // namespace

std::string serialize_stored_session(const StoredAuthSession& session) {
  std::string out;
  ObjectWriter w(out);
  // The outer keys are in snake case while those inside the user are in camel case; the reading
  // tables use the same spellings.
  w.text("access_token", session.access_token);
  w.text("refresh_token", session.refresh_token);
  write_user(w.nested("user"), session.user);
  w.close();
  return out;
}

}  // namespace telvo::secrets

// ---------------------------------------------------------------- reading

namespace telvo::secrets::stored {

// The stored form's own records. They differ from the service's readers of
// the same data in one point: an enumeration may also be the one-member object
// {"name": null}. Each derives from the record it fills.
struct Block : models::DailyTimeBlock {};
// None of the three adds a member, so the base's member pointers work in their tables and
// converting back to the base loses nothing.
struct User : api::TelvoUser {};
struct Session : StoredAuthSession {};

// A string goes straight to the name lookup. An object must hold exactly one key, which is looked
// up the same way, and its value must be null.
template <models::StoredEnum E>
json::Status read_enum(json::Reader& r, E& out) {
  const json::Reader::Next next = r.peek();
  if (next == json::Reader::Next::String) {
    auto text = r.read_string();
    if (!text) return std::unexpected(std::move(text.error()));
    return json::read_enum_name(r, *text, out);
  }
  if (next == json::Reader::Next::Object) {
    if (auto s = r.begin_object(); !s) return s;
    auto key = r.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!key->has_value()) return std::unexpected(r.error("invalid value: empty map, expected enum"));
    // The name is resolved before the value is examined, so an unknown name is reported even if
    // the value is wrong as well.
    if (auto s = json::read_enum_name(r, **key, out); !s) return s;
    if (r.peek() != json::Reader::Next::Null) return std::unexpected(r.invalid_type("unit variant"));
    if (auto s = r.read_null(); !s) return s;
    // A second key is refused, so {"a":null,"b":null} fails even if both names are known.
    auto more = r.next_key();
    if (!more) return std::unexpected(std::move(more.error()));
    if (more->has_value()) return std::unexpected(r.error("invalid value: map with more than one key, expected enum"));
    return r.end_object();
  }
  // A bare null ends up here too: a required enumeration cannot be null, and read_optional_enum
  // takes null before it calls read_enum.
  return std::unexpected(r.invalid_type("variant identifier"));
}

template <models::StoredEnum E>
json::Status read_optional_enum(json::Reader& r, std::optional<E>& out) {
  if (r.peek() == json::Reader::Next::Null) {
    out.reset();
    return r.read_null();
  }
  // Reading into a local leaves out unchanged when the value is refused.
  E value{};
  if (auto s = read_enum(r, value); !s) return s;
  out = value;
  return {};
}

// Declared ahead because the tables below take these functions' addresses, while their bodies read
// Block and User and so need those tables to be specialised first.
json::Status read_blocks(json::Reader& r, std::vector<models::DailyTimeBlock>& out);
json::Status read_user(json::Reader& r, api::TelvoUser& out);

}  // namespace telvo::secrets::stored

namespace telvo::json {

template <>
struct Record<secrets::stored::Block> {
  using T = models::DailyTimeBlock;
  static constexpr std::string_view name = "DailyTimeBlock";
  // Only kind needs a reader of its own, to accept both enumeration forms. The lambdas give the
  // value for a missing key: a block without them is enabled, has version 1, and has 0 for its
  // sort order and times.
  static constexpr auto fields = std::make_tuple(
      required("id", &T::id), required("title", &T::title),
      required("kind", &T::kind).with_reader(&secrets::stored::read_enum<models::DailyBlockKind>),
      required("isFixed", &T::is_fixed), required("weekdays", &T::weekdays),
      required("startMinute", &T::start_minute), required("endMinute", &T::end_minute),
      optional("goalId", &T::goal_id, [] { return std::optional<std::string>{}; }),
      required("colorToken", &T::color_token), optional("isEnabled", &T::is_enabled, [] { return true; }),
      optional("sortOrder", &T::sort_order, [] { return std::int32_t{0}; }),
      optional("createdAt", &T::created_at, [] { return std::int64_t{0}; }),
      optional("updatedAt", &T::updated_at, [] { return std::int64_t{0}; }),
      optional("version", &T::version, [] { return std::int64_t{1}; }));
};

template <>
struct Record<secrets::stored::User> {
  using U = api::TelvoUser;
  static constexpr std::string_view name = "TelvoUser";
  // Only the id is required. dailyBlocks has its own reader because its element type is the plain
  // DailyTimeBlock, which would not select the Block table and its wider enumeration form.
  static constexpr auto fields = std::make_tuple(
      required("id", &U::id), optional("phone", &U::phone, [] { return std::optional<std::string>{}; }),
      optional("email", &U::email, [] { return std::optional<std::string>{}; }),
      optional("displayName", &U::display_name, [] { return std::optional<std::string>{}; }),
      optional("avatarUrl", &U::avatar_url, [] { return std::optional<std::string>{}; }),
      optional("role", &U::role, [] { return api::default_role(); }),
      optional("planTier", &U::plan_tier, [] { return api::default_plan_tier(); }),
      optional("planExpiresAt", &U::plan_expires_at, [] { return std::optional<std::int64_t>{}; }),
      optional("locale", &U::locale, [] { return api::default_locale(); }),
      optional("useCase", &U::use_case, [] { return std::optional<models::UseCase>{}; })
          .with_reader(&secrets::stored::read_optional_enum<models::UseCase>),
      optional("themeStyle", &U::theme_style, [] { return std::optional<models::ThemeStyle>{}; })
          .with_reader(&secrets::stored::read_optional_enum<models::ThemeStyle>),
      optional("onboardingCompleted", &U::onboarding_completed, [] { return false; }),
      optional("dailyBlocks", &U::daily_blocks, [] { return std::vector<models::DailyTimeBlock>{}; })
          .with_reader(&secrets::stored::read_blocks),
      optional("linkedMethods", &U::linked_methods, [] { return api::LinkedMethods{}; }),
      optional("createdAt", &U::created_at, [] { return std::optional<std::int64_t>{}; }));
};

template <>
struct Record<secrets::stored::Session> {
  using S = secrets::StoredAuthSession;
  static constexpr std::string_view name = "StoredAuthSession";
  // All three members are required, so a text lacking either token or the user is refused as a
  // whole, not returned half filled.
  static constexpr auto fields =
      std::make_tuple(required("access_token", &S::access_token), required("refresh_token", &S::refresh_token),
                      required("user", &S::user, &secrets::stored::read_user));
};

}  // namespace telvo::json

namespace telvo::secrets::stored {

json::Status read_blocks(json::Reader& r, std::vector<models::DailyTimeBlock>& out) {
  // The element type selects the Block table. The caller's vector is replaced only after the whole
  // array has been read.
  std::vector<Block> blocks;
  if (auto s = json::read(r, blocks); !s) return s;
  out.assign(blocks.begin(), blocks.end());
  return {};
}

json::Status read_user(json::Reader& r, api::TelvoUser& out) {
  User user;
  if (auto s = json::read_record(r, user); !s) return s;
  // Moves just the TelvoUser part, which is everything User holds; a failed read returns earlier
  // and leaves out as it was.
  out = std::move(user);
  return {};
}

}  // namespace telvo::secrets::stored

namespace telvo::secrets {

std::expected<StoredAuthSession, std::string> deserialize_stored_session(std::string_view text) {
  // Asking for Session, not StoredAuthSession, is what brings in the tables above.
  auto session = json::read_document<stored::Session>(text);
  if (!session) return std::unexpected(session.error().to_string());
  // Converts the derived record to its base by moving, so the tokens and the user's strings are
  // not copied.
  return StoredAuthSession(std::move(*session));
}

}  // namespace telvo::secrets
