/*
 * Plain structs hold the answers of the planner service, and for nearly all of them a
 * specialisation of json::Record ties each JSON key to a member and marks it required or optional.
 * The strict reader takes a record's table, fills the struct through its member pointers and
 * descends into nested records by their own tables, so a fault deep inside fails the outermost
 * answer. SyncPullResult and AssistantChatTurn have no table, since the first gathers several
 * answers and the second is sent rather than read. A new wire field needs both a member and an
 * entry in the matching table. The structs keep no shared state and check no relation between
 * their fields.
 */
#pragma once

// Records the planner service answers with (camelCase JSON on the wire), read
// strictly: exact keys, unknown keys skipped, a repeated key, a missing required
// key or a value of the wrong type fails the whole answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <telvo/api/error.hpp>
#include <telvo/json/strict.hpp>
#include <telvo/models/json.hpp>
#include <telvo/models/records.hpp>

namespace telvo::api {

// Defaults of a user whose record leaves these out.
std::string default_role();       // "user"
std::string default_plan_tier();  // "free"
std::string default_locale();     // "fa"

// ---- account -----------------------------------------------------------------

struct LinkedMethods {
  bool phone = false;
  bool email_password = false;
  bool google = false;

  // Member-wise equality, so a member added later joins the comparison by itself.
  bool operator==(const LinkedMethods&) const = default;
};

// A user is readable from its id alone. The other members fall back to none, false, an empty list
// or the default texts, so code using them must cope with a sparse record.
struct TelvoUser {
  std::string id;
  std::optional<std::string> phone;
  std::optional<std::string> email;
  std::optional<std::string> display_name;
  std::optional<std::string> avatar_url;
  // The same function supplies the default here and in Record<TelvoUser>, so a user built in code
  // and one read from an answer without the key agree. plan_tier and locale work the same way;
  // change the function, not one of the two uses.
  std::string role = default_role();
  std::string plan_tier = default_plan_tier();
  std::optional<std::int64_t> plan_expires_at;
  std::string locale = default_locale();
  std::optional<models::UseCase> use_case;
  std::optional<models::ThemeStyle> theme_style;
  // Holds false both when the service says so and when the key is left out; the two cannot be told
  // apart after reading.
  bool onboarding_completed = false;
  std::vector<models::DailyTimeBlock> daily_blocks;
  LinkedMethods linked_methods;
  std::optional<std::int64_t> created_at;

  bool operator==(const TelvoUser&) const = default;
};

// Shared by login, register_account, otp_verify and refresh, so a refresh answer must carry the
// full user record too, or it fails to read.
struct AuthSessionResponse {
  // None when the answer names no session; the sign-in is still readable, so callers must not
  // count on having an id here.
  std::optional<std::string> session_id;
  // Both tokens are required keys, so a record that was read had them in the answer. Their text is
  // not checked here: an empty string would pass.
  std::string access_token;
  std::string refresh_token;
  // A length of time in seconds, not a moment. It differs from expires_at of a device session, and
  // a caller that needs the moment of expiry has to add it to the time it got the answer.
  std::int64_t expires_in_sec = 0;
  TelvoUser user;
  bool is_new_user = false;

  bool operator==(const AuthSessionResponse&) const = default;
};

struct OtpRequestResponse {
  // Only read, not acted on: an answer with ok false is still a valid record, so the caller has to
  // look at this value itself.
  bool ok = false;
  std::string phone;
  std::int64_t expires_in_sec = 0;
  std::optional<std::string> delivery_mode;
  std::optional<std::string> dev_otp_code;

  bool operator==(const OtpRequestResponse&) const = default;
};

// ---- device sessions ---------------------------------------------------------

struct ActiveSessionDto {
  std::string id;
  std::optional<std::string> device_id;
  std::string platform;
  std::optional<std::string> app_version;
  std::optional<std::string> user_agent;
  std::int64_t last_used_at = 0;
  std::int64_t created_at = 0;
  std::int64_t expires_at = 0;

  bool operator==(const ActiveSessionDto&) const = default;
};

// An empty session list is a valid answer, but a missing one is not, because both keys are
// required.
struct ActiveSessionsResponse {
  std::vector<ActiveSessionDto> sessions;
  // Unsigned, so compare it with the number of sessions rather than subtracting: a limit of 2 less
  // 3 sessions wraps to a huge number instead of giving -1.
  std::uint64_t max_concurrent_sessions = 0;

  bool operator==(const ActiveSessionsResponse&) const = default;
};

// ---- sync --------------------------------------------------------------------

struct SyncAcceptedOp {
  // Carries no entity type, unlike SyncConflictOp. Code that handles an accepted operation has
  // only op_id and entity_id to find out what kind of record it concerns.
  std::string op_id;
  std::string entity_id;
  std::int64_t new_version = 0;
  std::int64_t server_seq = 0;

  bool operator==(const SyncAcceptedOp&) const = default;
};

// Brings the service's version and payload along with the ids, so a conflict can be settled from
// this record without another request for the service's copy.
struct SyncConflictOp {
  std::string op_id;
  std::string entity_type;
  std::string entity_id;
  std::int64_t server_version = 0;
  nlohmann::ordered_json server_payload;  // any JSON value, null included

  // The payload takes part in the comparison. ordered_json keeps its keys in sequence and compares
  // them that way, so {"a":1,"b":2} and {"b":2,"a":1} count as different.
  bool operator==(const SyncConflictOp&) const = default;
};

// The two lists are independent. Nothing here checks that together they cover the operations sent,
// so a caller must match them by op_id instead of by position or count.
struct SyncPushResponse {
  std::vector<SyncAcceptedOp> accepted;
  std::vector<SyncConflictOp> conflicts;
  std::string server_cursor;

  bool operator==(const SyncPushResponse&) const = default;
};

// deleted_at alone tells a deletion from an edit. The payload key must be present in both cases
// and may hold null, so testing the payload for null is no way to find deletions.
struct SyncChangeItem {
  std::string entity_type;
  std::string entity_id;
  std::int64_t version = 0;
  std::int64_t server_seq = 0;
  std::optional<std::int64_t> deleted_at;  // present: the change is a deletion
  nlohmann::ordered_json payload;          // any JSON value, null included
  std::optional<std::string> origin_device_id;
  std::int64_t updated_at = 0;

  bool operator==(const SyncChangeItem&) const = default;
};

// One page of a pull. While has_more is true, next_cursor is where the following request has to
// start.
struct SyncPullResponse {
  std::vector<SyncChangeItem> changes;
  std::string next_cursor;
  bool has_more = false;

  bool operator==(const SyncPullResponse&) const = default;
};

// What one pull call returns: the changes of every page fetched, in order, and
// the last page's cursor.
struct SyncPullResult {
  // Bounded by the page limit of sync_pull: 50 requests of 200 changes give at most 10 000, so
  // with 10 001 waiting at least one is left for a later call.
  std::vector<SyncChangeItem> changes;
  // Pass it to the next sync_pull to go on from there. The result has no has_more flag, so it does
  // not tell whether the call ended at the last change or at a limit.
  std::string next_cursor;
};

// ---- assistant ---------------------------------------------------------------

struct AssistantSuggestion {
  std::string id;
  std::string label_fa;
  std::string label_en;
  std::string prompt_fa;
  std::string prompt_en;

  bool operator==(const AssistantSuggestion&) const = default;
};

struct AssistantStatusResponse {
  // Starts as true, and Record<AssistantStatusResponse> repeats that default for an answer without
  // the key. Keep the two equal, or built and read records will differ.
  bool enabled = true;
  bool llm_available = false;
  // A plain string with an optional key: empty stands for a missing mode as well as an empty one.
  // The mode of AssistantChatResponse behaves alike.
  std::string mode;
  std::optional<std::string> active_provider_label;
  std::vector<AssistantSuggestion> suggestions;

  bool operator==(const AssistantStatusResponse&) const = default;
};

// One earlier turn of a chat, sent with the next message.
struct AssistantChatTurn {
  std::string role;  // "user" or "assistant"
  std::string content;

  bool operator==(const AssistantChatTurn&) const = default;
};

// With every field optional, a provider object may be present and yet empty. That differs from a
// chat answer with no provider at all, so check each field as well as the provider.
struct AssistantProviderInfo {
  std::optional<std::string> pool_id;
  std::optional<std::string> provider_id;
  std::optional<std::string> model;
  std::optional<std::int64_t> latency_ms;

  bool operator==(const AssistantProviderInfo&) const = default;
};

struct AssistantSlotCandidate {
  std::string date;
  // An optional, so a start at minute 0 stays distinct from no start time.
  std::optional<std::int32_t> start_minute;
  // The four numbers from here on have optional keys and read as 0 when left out, so a 0 may mean
  // "not sent" rather than a measured value.
  std::int32_t planned_minutes_before = 0;
  std::int32_t capacity_minutes = 0;
  std::int32_t free_minutes_after = 0;
  std::int32_t load_percent_after = 0;
  std::string label;
  std::string reason;

  bool operator==(const AssistantSlotCandidate&) const = default;
};

// One flat shape serves every type of action, and type is the only required key. Nothing here
// checks that the fields a given type needs are there, so code carrying out an action must test
// each optional before using it.
struct AssistantAction {
  // Empty when the service leaves it out, so several actions of one answer may share the empty id;
  // do not use it as a unique key without checking.
  std::string id;
  std::string type;
  std::optional<std::string> title;
  std::optional<std::string> item_id;
  std::optional<std::string> item_title;
  std::optional<std::string> scheduled_date;
  std::optional<std::string> from_date;
  std::optional<std::string> to_date;
  std::optional<std::int32_t> start_minute;
  std::optional<std::int32_t> duration_minutes;
  std::optional<std::string> kind;
  std::optional<nlohmann::ordered_json> priority;  // any JSON value as written; null gives none
  std::optional<bool> is_pinned;
  std::optional<bool> done;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::optional<std::string> level;
  std::optional<std::int32_t> available_minutes;
  std::optional<std::string> label;
  std::string reason;
  std::vector<AssistantSlotCandidate> candidates;

  bool operator==(const AssistantAction&) const = default;
};

struct AssistantChatResponse {
  std::string conversation_id;
  std::string reply;
  std::string mode;
  std::optional<AssistantProviderInfo> provider;
  std::vector<AssistantAction> actions;

  bool operator==(const AssistantChatResponse&) const = default;
};

}  // namespace telvo::api

// ---- strict readers ----------------------------------------------------------
// Each record is read by json::read_document<T> / json::parse_document<T>, and
// nested inside others by json::read<T>.

namespace telvo::api::detail {
// Field readers of a user record: exact stored names, null for none.
json::Status read_use_case(json::Reader& r, std::optional<models::UseCase>& out);
json::Status read_theme_style(json::Reader& r, std::optional<models::ThemeStyle>& out);
// The out parameter has the member's own type, here a plain vector, so an absence of blocks can
// only show as an empty list, unlike the two optionals above.
json::Status read_daily_blocks(json::Reader& r, std::vector<models::DailyTimeBlock>& out);
}  // namespace telvo::api::detail

namespace telvo::json {

// An explicit specialisation must be declared before any use that would instantiate the general
// template for that type. Nested records therefore come before the ones that hold them:
// LinkedMethods, then TelvoUser, then AuthSessionResponse. Keep that order when adding a record.
template <>
struct Record<api::LinkedMethods> {
  static constexpr std::string_view name = "LinkedMethods";
  // With no required key, an empty object reads as a user with none of the methods linked.
  static constexpr auto fields = std::make_tuple(optional("phone", &api::LinkedMethods::phone),
                                                 optional("emailPassword", &api::LinkedMethods::email_password),
                                                 optional("google", &api::LinkedMethods::google));
};

template <>
struct Record<api::TelvoUser> {
  using U = api::TelvoUser;
  static constexpr std::string_view name = "TelvoUser";
  // The text defaults are wrapped in lambdas because this table is a compile-time constant while
  // default_role() and its siblings are ordinary functions; the lambda puts the call off until a
  // value is needed. The entries using with_reader name their own reader for members whose stored
  // form needs one.
  static constexpr auto fields = std::make_tuple(
      required("id", &U::id), optional("phone", &U::phone), optional("email", &U::email),
      optional("displayName", &U::display_name), optional("avatarUrl", &U::avatar_url),
      optional("role", &U::role, [] { return api::default_role(); }),
      optional("planTier", &U::plan_tier, [] { return api::default_plan_tier(); }),
      optional("planExpiresAt", &U::plan_expires_at),
      optional("locale", &U::locale, [] { return api::default_locale(); }),
      optional("useCase", &U::use_case).with_reader(&api::detail::read_use_case),
      optional("themeStyle", &U::theme_style).with_reader(&api::detail::read_theme_style),
      optional("onboardingCompleted", &U::onboarding_completed),
      optional("dailyBlocks", &U::daily_blocks).with_reader(&api::detail::read_daily_blocks),
      optional("linkedMethods", &U::linked_methods), optional("createdAt", &U::created_at));
};

template <>
struct Record<api::AuthSessionResponse> {
  using A = api::AuthSessionResponse;
  static constexpr std::string_view name = "AuthSessionResponse";
  // Since user is required and TelvoUser requires an id, a sign-in answer whose user lacks an id
  // fails as a whole, even with both tokens present.
  static constexpr auto fields =
      std::make_tuple(optional("sessionId", &A::session_id), required("accessToken", &A::access_token),
                      required("refreshToken", &A::refresh_token), required("expiresInSec", &A::expires_in_sec),
                      required("user", &A::user), optional("isNewUser", &A::is_new_user));
};

template <>
struct Record<api::OtpRequestResponse> {
  using O = api::OtpRequestResponse;
  static constexpr std::string_view name = "OtpRequestResponse";
  static constexpr auto fields =
      std::make_tuple(required("ok", &O::ok), required("phone", &O::phone),
                      required("expiresInSec", &O::expires_in_sec), optional("deliveryMode", &O::delivery_mode),
                      optional("devOtpCode", &O::dev_otp_code));
};

template <>
struct Record<api::ActiveSessionDto> {
  using D = api::ActiveSessionDto;
  static constexpr std::string_view name = "ActiveSessionDto";
  static constexpr auto fields = std::make_tuple(
      required("id", &D::id), optional("deviceId", &D::device_id), required("platform", &D::platform),
      optional("appVersion", &D::app_version), optional("userAgent", &D::user_agent),
      required("lastUsedAt", &D::last_used_at), required("createdAt", &D::created_at),
      required("expiresAt", &D::expires_at));
};

template <>
struct Record<api::ActiveSessionsResponse> {
  using S = api::ActiveSessionsResponse;
  static constexpr std::string_view name = "ActiveSessionsResponse";
  static constexpr auto fields = std::make_tuple(required("sessions", &S::sessions),
                                                 required("maxConcurrentSessions", &S::max_concurrent_sessions));
};

template <>
struct Record<api::SyncAcceptedOp> {
  using S = api::SyncAcceptedOp;
  static constexpr std::string_view name = "SyncAcceptedOp";
  static constexpr auto fields =
      std::make_tuple(required("opId", &S::op_id), required("entityId", &S::entity_id),
                      required("newVersion", &S::new_version), required("serverSeq", &S::server_seq));
};

template <>
struct Record<api::SyncConflictOp> {
  using S = api::SyncConflictOp;
  static constexpr std::string_view name = "SyncConflictOp";
  // serverPayload is required although null is an accepted value: leaving the key out fails the
  // answer, sending null does not.
  static constexpr auto fields = std::make_tuple(
      required("opId", &S::op_id), required("entityType", &S::entity_type), required("entityId", &S::entity_id),
      required("serverVersion", &S::server_version), required("serverPayload", &S::server_payload));
};

template <>
struct Record<api::SyncPushResponse> {
  using S = api::SyncPushResponse;
  static constexpr std::string_view name = "SyncPushResponse";
  static constexpr auto fields = std::make_tuple(required("accepted", &S::accepted),
                                                 required("conflicts", &S::conflicts),
                                                 required("serverCursor", &S::server_cursor));
};

template <>
struct Record<api::SyncChangeItem> {
  using S = api::SyncChangeItem;
  static constexpr std::string_view name = "SyncChangeItem";
  static constexpr auto fields = std::make_tuple(
      required("entityType", &S::entity_type), required("entityId", &S::entity_id),
      required("version", &S::version), required("serverSeq", &S::server_seq),
      optional("deletedAt", &S::deleted_at), required("payload", &S::payload),
      optional("originDeviceId", &S::origin_device_id), required("updatedAt", &S::updated_at));
};

template <>
struct Record<api::SyncPullResponse> {
  using S = api::SyncPullResponse;
  static constexpr std::string_view name = "SyncPullResponse";
  // hasMore is required in spite of the member's false default. Were it optional, an answer that
  // lost the key would look like the last page and the pull would stop early.
  static constexpr auto fields = std::make_tuple(required("changes", &S::changes),
                                                 required("nextCursor", &S::next_cursor),
                                                 required("hasMore", &S::has_more));
};

template <>
struct Record<api::AssistantSuggestion> {
  using S = api::AssistantSuggestion;
  static constexpr std::string_view name = "AssistantSuggestion";
  // All texts are required in both languages. One suggestion without, say, promptFa fails the
  // whole status answer, although the list of suggestions itself may be left out.
  static constexpr auto fields =
      std::make_tuple(required("id", &S::id), required("labelFa", &S::label_fa), required("labelEn", &S::label_en),
                      required("promptFa", &S::prompt_fa), required("promptEn", &S::prompt_en));
};

template <>
struct Record<api::AssistantStatusResponse> {
  using S = api::AssistantStatusResponse;
  static constexpr std::string_view name = "AssistantStatusResponse";
  // An empty object is a valid status: enabled, no model available, empty mode, no provider label
  // and no suggestions.
  static constexpr auto fields = std::make_tuple(
      optional("enabled", &S::enabled, [] { return true; }), optional("llmAvailable", &S::llm_available),
      optional("mode", &S::mode), optional("activeProviderLabel", &S::active_provider_label),
      optional("suggestions", &S::suggestions));
};

template <>
struct Record<api::AssistantProviderInfo> {
  using P = api::AssistantProviderInfo;
  static constexpr std::string_view name = "AssistantProviderInfo";
  static constexpr auto fields =
      std::make_tuple(optional("poolId", &P::pool_id), optional("providerId", &P::provider_id),
                      optional("model", &P::model), optional("latencyMs", &P::latency_ms));
};

template <>
struct Record<api::AssistantSlotCandidate> {
  using C = api::AssistantSlotCandidate;
  static constexpr std::string_view name = "AssistantSlotCandidate";
  // Only the date is required; a candidate without it fails the chat answer that contains it.
  static constexpr auto fields = std::make_tuple(
      required("date", &C::date), optional("startMinute", &C::start_minute),
      optional("plannedMinutesBefore", &C::planned_minutes_before),
      optional("capacityMinutes", &C::capacity_minutes), optional("freeMinutesAfter", &C::free_minutes_after),
      optional("loadPercentAfter", &C::load_percent_after), optional("label", &C::label),
      optional("reason", &C::reason));
};

template <>
struct Record<api::AssistantAction> {
  using A = api::AssistantAction;
  static constexpr std::string_view name = "AssistantAction";
  // The keys id, reason and candidates are optional but their members are not std::optional, so
  // their absence shows as an empty string or list, while the other optional keys give none.
  static constexpr auto fields = std::make_tuple(
      optional("id", &A::id), required("type", &A::type), optional("title", &A::title),
      optional("itemId", &A::item_id), optional("itemTitle", &A::item_title),
      optional("scheduledDate", &A::scheduled_date), optional("fromDate", &A::from_date),
      optional("toDate", &A::to_date), optional("startMinute", &A::start_minute),
      optional("durationMinutes", &A::duration_minutes), optional("kind", &A::kind),
      optional("priority", &A::priority), optional("isPinned", &A::is_pinned), optional("done", &A::done),
      optional("notes", &A::notes), optional("date", &A::date), optional("level", &A::level),
      optional("availableMinutes", &A::available_minutes), optional("label", &A::label),
      optional("reason", &A::reason), optional("candidates", &A::candidates));
};

template <>
struct Record<api::AssistantChatResponse> {
  using R = api::AssistantChatResponse;
  static constexpr std::string_view name = "AssistantChatResponse";
  // The reply text does not survive a bad action: if one entry of actions lacks its type, reading
  // fails for the whole answer. Leaving actions out altogether is fine and gives an empty list.
  static constexpr auto fields =
      std::make_tuple(required("conversationId", &R::conversation_id), required("reply", &R::reply),
                      optional("mode", &R::mode), optional("provider", &R::provider),
                      optional("actions", &R::actions));
};

}  // namespace telvo::json

