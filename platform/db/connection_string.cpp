/*
 * Turns ADO connection strings into a ConnectionSpec and back, and derives from a spec the libpq
 * and FreeTDS ODBC strings those drivers take. SplitPairs cuts the text into lower-cased key/value
 * pairs in order. ParseConnectionString then takes the last value among each key's synonyms, maps
 * the provider to a Backend and checks the port. Format writes a spec back with QuoteAdo so the
 * parser reads the same values, and the redacting functions reuse Format with a masked password.
 * No state is shared: each function works only on its arguments.
 */
#include "platform/db/connection_string.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/ascii_case.h"
#include "platform/text/trim.h"

namespace platform::db {
namespace {

using core::Failure;
using core::Result;

using text::ToLowerAscii;
using text::TrimAnyOf;

// The blanks around keys and values: blank, tab and line ends.
constexpr std::string_view kBlanks = " \t\r\n";

bool IsBlank(char c) { return kBlanks.find(c) != std::string_view::npos; }

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The name is trimmed and lower-cased first. SQL Server names match by prefix, so " SQLOLEDB.1 "
// becomes "sqloledb.1" and maps to kSqlServer. SQLite and PostgreSQL need the exact name.
std::optional<Backend> BackendOfProvider(std::string_view provider) {
  const std::string p = ToLowerAscii(TrimAnyOf(provider, kBlanks));
  if (StartsWith(p, "sqloledb") || StartsWith(p, "sqlncli") ||
      StartsWith(p, "msoledbsql")) {
    return Backend::kSqlServer;
  }
  if (p == "sqlite" || p == "sqlite3") return Backend::kSqlite;
  if (p == "postgresql" || p == "postgres") return Backend::kPostgresql;
  return std::nullopt;
}

// The SQL Server case breaks out to the final return, so a Backend value outside the listed ones
// gets "SQLOLEDB.1" too.
const char* DefaultProvider(Backend backend) {
  switch (backend) {
    case Backend::kSqlite:
      return "SQLite";
    case Backend::kPostgresql:
      return "PostgreSQL";
    case Backend::kSqlServer:
      break;
  }
  return "SQLOLEDB.1";
}

// The whole trimmed text must be consumed and fall in 1..65535. "1433x" stops before 'x' and is
// refused, as are "0", "70000", "-5" and an empty text.
std::optional<int> ParsePort(std::string_view text) {
  text = TrimAnyOf(text, kBlanks);
  int port = 0;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port < 1 ||
      port > 65535) {
    return std::nullopt;
  }
  return port;
}

// Splits an ADO string into (lower-case key, value) pairs in order.
Result<std::vector<std::pair<std::string, std::string>>> SplitPairs(
    std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t i = 0;
  const std::size_t n = text.size();
  // Each round skips blanks and empty ';' parts, reads one key up to '=', then one value up to the
  // next ';'.
  while (i < n) {
    while (i < n && (IsBlank(text[i]) || text[i] == ';')) ++i;
    if (i >= n) break;
    const std::size_t key_begin = i;
    while (i < n && text[i] != '=' && text[i] != ';') ++i;
    // A part that hits ';' or the end before '=' fails, e.g. "Secret9" in
    // "Provider=SQLOLEDB.1;Secret9;". The reason quotes nothing of the text, so a stray password
    // is not repeated.
    if (i >= n || text[i] != '=') {
      return Failure{"connection string: a part has no '='"};
    }
    // Keys are trimmed and lower-cased, so "User ID" and " user id " are the same key.
    const std::string key =
        ToLowerAscii(TrimAnyOf(text.substr(key_begin, i - key_begin), kBlanks));
    if (key.empty()) return Failure{"connection string: a part has no key"};
    ++i;  // '='
    while (i < n && IsBlank(text[i])) ++i;
    std::string value;
    if (i < n && (text[i] == '"' || text[i] == '\'')) {
      const char quote = text[i++];
      bool closed = false;
      while (i < n) {
        if (text[i] == quote) {
          // A doubled quote stands for one: "p;w=""1"" " reads as p;w="1" followed by a blank.
          if (i + 1 < n && text[i + 1] == quote) {
            value += quote;
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        value += text[i++];
      }
      if (!closed) {
        return Failure{"connection string: the value of '" + key +
                       "' has no closing quote"};
      }
      while (i < n && IsBlank(text[i])) ++i;
      // Only blanks may follow the closing quote before ';' or the end, so "\"Secret9\" x" fails.
      // The message names the key, never the value.
      if (i < n && text[i] != ';') {
        return Failure{"connection string: text after the quoted value of '" +
                       key + "'"};
      }
    } else {
      const std::size_t value_begin = i;
      while (i < n && text[i] != ';') ++i;
      // An unquoted value runs to the next ';' and loses its outer blanks. QuoteAdo quotes exactly
      // the values this would change.
      value = std::string(
          TrimAnyOf(text.substr(value_begin, i - value_begin), kBlanks));
    }
    // Repeated keys are all kept in order; ParseConnectionString picks the last one.
    pairs.emplace_back(key, std::move(value));
  }
  return pairs;
}

// Quotes an ADO value when it would not read back as it stands.
std::string QuoteAdo(std::string_view value) {
  // Quoting is needed when SplitPairs would split or trim the value: a ';', a quote character, or
  // a blank at either end. Double quotes are always used, with each '"' doubled, so x;"' becomes
  // "x;""'". An empty value stays unquoted and reads back empty.
  const bool needs =
      value.find_first_of(";\"'") != std::string_view::npos ||
      (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())));
  if (!needs) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string QuoteLibpq(std::string_view value) {
  // Every value is single-quoted, with backslash and quote escaped by a backslash: it's\x becomes
  // 'it\'s\\x'. Empty values and blanks therefore survive.
  std::string out = "'";
  for (char c : value) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += '\'';
  return out;
}

std::string QuoteOdbc(std::string_view value) {
  // Braces are used when the value has ';', '{', '}' or '=', or a blank at either end. Only '}' is
  // doubled inside: a;b}c becomes {a;b}}c}.
  const bool needs =
      value.find_first_of(";{}=") != std::string_view::npos ||
      (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())));
  if (!needs) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    if (c == '}') out += '}';
    out += c;
  }
  out += '}';
  return out;
}

std::string Format(const ConnectionSpec& spec, std::string_view password) {
  // spec.provider is kept only when it maps to the spec's own backend. An empty provider, or one
  // naming another backend, is replaced by the default, so the string always reads back as the
  // spec's backend.
  const std::string provider =
      !spec.provider.empty() && BackendOfProvider(spec.provider) == spec.backend
          ? spec.provider
          : DefaultProvider(spec.backend);
  std::string out = "Provider=" + QuoteAdo(provider);
  switch (spec.backend) {
    case Backend::kSqlite:
      // busy_timeout_ms is written for no backend, so a parsed spec always carries the struct's
      // default.
      out += ";Data Source=" + QuoteAdo(spec.data_source);
      return out;
    case Backend::kPostgresql:
      out += ";Data Source=" + QuoteAdo(spec.data_source);
      if (spec.port) out += ";Port=" + std::to_string(*spec.port);
      out += ";Initial Catalog=" + QuoteAdo(spec.initial_catalog);
      out += ";User ID=" + QuoteAdo(spec.user_id);
      out += ";Password=" + QuoteAdo(password);
      return out;
    case Backend::kSqlServer:
      break;
  }
  // The back-end's own form, blanks after the second, third and fourth ';'.
  out += ";Persist Security Info=false; User ID=" + QuoteAdo(spec.user_id) +
         "; password=" + QuoteAdo(password) +
         "; Initial Catalog=" + QuoteAdo(spec.initial_catalog) +
         ";Data Source=" + QuoteAdo(spec.data_source);
  if (spec.port) out += ";Port=" + std::to_string(*spec.port);
  return out;
}

}  // namespace

Result<ConnectionSpec> ParseConnectionString(std::string_view text) {
  auto pairs = SplitPairs(text);
  if (!pairs) return Failure{pairs.reason()};
  // Synonyms: the one written last in the string is taken.
  auto take_last = [&pairs](std::initializer_list<const char*> keys)
      -> std::optional<std::string> {
    // Every pair is scanned and later matches overwrite earlier ones. So "Server=a;Data Source=b"
    // gives b, and so does "Data Source=a;Server=b" read the other way round.
    std::optional<std::string> value;
    for (const auto& [key, v] : pairs.value()) {
      for (const char* k : keys) {
        if (key == k) value = v;
      }
    }
    return value;
  };

  const auto provider = take_last({"provider"});
  // A Provider whose value is only blanks counts as missing.
  if (!provider || TrimAnyOf(*provider, kBlanks).empty()) {
    return Failure{"connection string: no Provider"};
  }
  const auto backend = BackendOfProvider(*provider);
  if (!backend) {
    // Only the provider's name is echoed, never another value, so the password cannot reach the
    // reason.
    return Failure{"connection string: unknown provider '" +
                   std::string(TrimAnyOf(*provider, kBlanks)) + "'"};
  }
  ConnectionSpec spec;
  spec.backend = *backend;
  spec.provider = std::string(TrimAnyOf(*provider, kBlanks));
  // Absent keys become empty strings rather than failures.
  spec.data_source = take_last({"data source", "server", "host"}).value_or("");
  spec.initial_catalog =
      take_last({"initial catalog", "database"}).value_or("");
  spec.user_id = take_last({"user id", "uid", "user"}).value_or("");
  spec.password = take_last({"password", "pwd"}).value_or("");
  // An empty Port value leaves the port unset; any other value must pass ParsePort.
  if (const auto port = take_last({"port"});
      port && !TrimAnyOf(*port, kBlanks).empty()) {
    spec.port = ParsePort(*port);
    if (!spec.port) return Failure{"connection string: bad Port"};
  }
  // Only SQLite needs a Data Source. An empty one elsewhere becomes no host in
  // LibpqConnectionString and localhost in OdbcConnectionString.
  if (spec.backend == Backend::kSqlite && spec.data_source.empty()) {
    return Failure{"connection string: SQLite needs a Data Source file"};
  }
  return spec;
}

std::string FormatConnectionString(const ConnectionSpec& spec) {
  return Format(spec, spec.password);
}

std::string RedactedConnectionString(const ConnectionSpec& spec) {
  // An empty password stays empty, so a log still shows that none was set.
  return Format(spec, spec.password.empty() ? "" : "****");
}

std::string RedactConnectionString(std::string_view text) {
  auto spec = ParseConnectionString(text);
  // A parse failure gives fixed text, so no part of an unreadable string reaches a log.
  if (!spec) return "(unreadable connection string)";
  return RedactedConnectionString(spec.value());
}

std::string LibpqConnectionString(const ConnectionSpec& spec) {
  std::string out;
  auto add = [&out](const char* key, std::string_view value) {
    if (!out.empty()) out += ' ';
    out += key;
    out += '=';
    out += QuoteLibpq(value);
  };
  const std::string_view host = TrimAnyOf(spec.data_source, kBlanks);
  // "." or a blank Data Source leaves host out of the string.
  if (!host.empty() && host != ".") add("host", host);
  if (spec.port) add("port", std::to_string(*spec.port));
  if (!spec.initial_catalog.empty()) add("dbname", spec.initial_catalog);
  if (!spec.user_id.empty()) add("user", spec.user_id);
  if (!spec.password.empty()) add("password", spec.password);
  // The encoding and the connect time-out are always appended, whatever the spec holds.
  add("client_encoding", "UTF8");
  add("connect_timeout", std::to_string(kConnectTimeoutSeconds));
  return out;
}

std::string OdbcConnectionString(const ConnectionSpec& spec) {
  std::string server(TrimAnyOf(spec.data_source, kBlanks));
  if (ToLowerAscii(server.substr(0, 4)) == "tcp:") server = server.substr(4);
  std::optional<int> port = spec.port;
  if (const auto comma = server.find(','); comma != std::string::npos) {
    // spec.port wins over the comma's port. An unreadable port after the comma leaves port unset.
    if (!port) port = ParsePort(server.substr(comma + 1));
    server = std::string(TrimAnyOf(server.substr(0, comma), kBlanks));
  }
  std::string instance;
  // The instance is split off so the local aliases below apply to the host alone: ".\SQLEXPRESS"
  // becomes localhost\SQLEXPRESS.
  if (const auto slash = server.find('\\'); slash != std::string::npos) {
    instance = server.substr(slash + 1);
    server = server.substr(0, slash);
  }
  const std::string lower = ToLowerAscii(server);
  if (server.empty() || server == "." || lower == "(local)" ||
      lower == "(localdb)") {
    server = "localhost";
  }
  if (!instance.empty()) server += "\\" + instance;
  std::string out = "DRIVER={FreeTDS};SERVER=" + QuoteOdbc(server);
  // A named instance finds its port through the server's browser service.
  if (port) {
    out += ";PORT=" + std::to_string(*port);
  } else if (instance.empty()) {
    // With no port and no instance, 1433 is written.
    out += ";PORT=1433";
  }
  if (!spec.initial_catalog.empty()) {
    out += ";DATABASE=" + QuoteOdbc(spec.initial_catalog);
  }
  // UID and PWD are written even when empty, unlike DATABASE.
  out += ";UID=" + QuoteOdbc(spec.user_id);
  out += ";PWD=" + QuoteOdbc(spec.password);
  out += ";TDS_Version=7.3;ClientCharset=UTF-8";
  return out;
}

Result<ConnectionSpec> ParseLibpqConnectionString(std::string_view text) {
  ConnectionSpec spec;
  spec.backend = Backend::kPostgresql;
  spec.provider = "PostgreSQL";
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    while (i < n && IsBlank(text[i])) ++i;
    if (i >= n) break;
    const std::size_t key_begin = i;
    while (i < n && text[i] != '=' && !IsBlank(text[i])) ++i;
    const std::string key(text.substr(key_begin, i - key_begin));
    while (i < n && IsBlank(text[i])) ++i;
    if (i >= n || text[i] != '=' || key.empty()) {
      return Failure{"libpq connection string: expected key=value"};
    }
    ++i;
    while (i < n && IsBlank(text[i])) ++i;
    std::string value;
    if (i < n && text[i] == '\'') {
      ++i;
      bool closed = false;
      while (i < n) {
        // Inside quotes a backslash takes the next character literally: 'a b\'c' reads as a b'c.
        if (text[i] == '\\' && i + 1 < n) {
          value += text[i + 1];
          i += 2;
          continue;
        }
        if (text[i] == '\'') {
          ++i;
          closed = true;
          break;
        }
        value += text[i++];
      }
      if (!closed) return Failure{"libpq connection string: unclosed quote"};
    } else {
      // An unquoted value ends at the first blank. A backslash still escapes the next character,
      // so an escaped blank stays in the value.
      while (i < n && !IsBlank(text[i])) {
        if (text[i] == '\\' && i + 1 < n) ++i;
        value += text[i++];
      }
    }
    // host and hostaddr both set data_source, so the later one wins. Unknown keys are read and
    // dropped.
    if (key == "host" || key == "hostaddr") {
      spec.data_source = value;
    } else if (key == "port") {
      spec.port = ParsePort(value);
      if (!spec.port) return Failure{"libpq connection string: bad port"};
    } else if (key == "dbname") {
      spec.initial_catalog = value;
    } else if (key == "user") {
      spec.user_id = value;
    } else if (key == "password") {
      spec.password = value;
    }
  }
  return spec;
}

}  // namespace platform::db
