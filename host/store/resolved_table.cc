/*
 * Keeps resolved addresses in one table, found by a digest of the address. RecordResolvedTarget
 * and ResolvedTarget both go through AddressKey, so a row is found again only while that function
 * gives the same key for the same text. Age is judged when reading, and a newer result replaces
 * the older row.
 */
#include "host/store/resolved_table.h"

#include <sodium.h>

#include "host/admin/site_keys.h"
#include "src/frame/hex.h"
#include "src/frame/script_error.h"
#include "src/frame/text.h"

namespace vantiquery {
namespace {

// SHA-256 gives 32 bytes, so the key is always 64 hexadecimal characters, the exact width of the
// AddressKey column. Hashing other bytes than the UTF-8 text would leave the stored rows
// unfindable.
std::u16string AddressKey(std::u16string_view address) {
  const std::string bytes = Utf16ToUtf8(address);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return Utf8ToUtf16(HexOfBytes(digest, sizeof digest));
}

}  // namespace

std::vector<std::u16string> ResolvedTableSchema(SqlDialect dialect) {
  switch (dialect) {
    case SqlDialect::kSqlite:
      return {
          u"CREATE TABLE IF NOT EXISTS ResolvedAddress (AddressKey VARCHAR(64) PRIMARY KEY, "
          u"Address TEXT NOT NULL, Target TEXT NOT NULL, ResolvedAt DATETIME NOT NULL)"};
    case SqlDialect::kPostgres:
      return {
          u"CREATE TABLE IF NOT EXISTS ResolvedAddress (AddressKey VARCHAR(64) PRIMARY KEY, "
          u"Address TEXT NOT NULL, Target TEXT NOT NULL, ResolvedAt TIMESTAMP(0) NOT NULL)"};
    case SqlDialect::kSqlServer:
      return {
          u"IF OBJECT_ID(N'ResolvedAddress', N'U') IS NULL CREATE TABLE ResolvedAddress ("
          u"AddressKey NVARCHAR(64) PRIMARY KEY, Address NVARCHAR(MAX) NOT NULL, "
          u"Target NVARCHAR(MAX) NOT NULL, ResolvedAt DATETIME NOT NULL)"};
  }
  return {};
}

std::optional<std::u16string> ResolvedTarget(SqlConnection& connection, std::u16string_view address,
                                             DateTime since) {
  const ScriptValue params[] = {ScriptValue(AddressKey(address)), ScriptValue(since)};
  const SqlRows rows = connection.Execute(
      u"SELECT Address, Target FROM ResolvedAddress WHERE AddressKey = ? AND ResolvedAt >= ?",
      params);
  // The stored address is compared in full, so a row whose key matches but whose address differs
  // counts as not resolved.
  if (rows.rows.empty() || rows.Get(0, u"Address").ToText() != address) return std::nullopt;
  return rows.Get(0, u"Target").ToText();
}

void RecordResolvedTarget(SqlConnection& connection, std::u16string_view address,
                          std::u16string_view target, DateTime at) {
  const std::u16string key = AddressKey(address);
  const ScriptValue remove[] = {ScriptValue(key)};
  // The old row goes first because the primary key would refuse a second one for the same address.
  // A reader that comes between the two statements finds nothing and sees the address as
  // unresolved.
  connection.Execute(u"DELETE FROM ResolvedAddress WHERE AddressKey = ?", remove);
  const ScriptValue row[] = {ScriptValue(key), ScriptValue(address), ScriptValue(target),
                             ScriptValue(at)};
  try {
    connection.Execute(
        u"INSERT INTO ResolvedAddress (AddressKey, Address, Target, ResolvedAt) "
        u"VALUES (?, ?, ?, ?)",
        row);
  } catch (const ScriptError&) {
    // Another host recorded it in between: its row stands.
  }
}

}  // namespace vantiquery
