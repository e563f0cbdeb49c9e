#include "area_index.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace dbe {

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

Status keyFromView(const AreaTag& t, const expr::ValueView& v, std::string* out) {
  switch (t.keyType) {
    case cdx::KeyType::kCharacter:
      if (v.type != expr::Type::kText) break;
      // In place: the caller's buffer is reused from key to key, nothing is allocated.
      out->assign(v.text.substr(0, t.keyLength));
      out->resize(t.keyLength, ' ');
      return Status::ok();
    case cdx::KeyType::kNumeric:
      if (v.type != expr::Type::kNumber) break;
      *out = cdx::numericKey(v.number);
      return Status::ok();
    case cdx::KeyType::kDate:
      if (v.type != expr::Type::kDate) break;
      *out = cdx::dateKey(v.date.julian);
      return Status::ok();
    case cdx::KeyType::kInteger:
      if (v.type != expr::Type::kNumber) break;
      *out = cdx::integerKey(static_cast<std::int32_t>(std::llround(v.number)));
      return Status::ok();
    case cdx::KeyType::kLogical:
      if (v.type != expr::Type::kLogical) break;
      *out = cdx::logicalKey(v.logical);
      return Status::ok();
  }
  return Status::invalidArgument("tag " + t.name + ": the key expression '" +
                                 (t.key ? t.key->text() : std::string()) +
                                 "' gave a value of another type than the tag's keys");
}

}  // namespace

Status AreaTag::keyOf(AreaRecordContext& ctx, std::string* out) {
  if (!key) return Status::notSupported(file ? file->name() : "", "tag " + name + ": " + problem);
  expr::ValueView v;
  DBE_RETURN_IF_ERROR(key->evaluate(ctx, &v));
  return keyFromView(*this, v, out);
}

Status AreaTag::qualifies(AreaRecordContext& ctx, bool* out) {
  if (!forCond) {
    *out = true;
    return Status::ok();
  }
  Result<bool> r = forCond->test(ctx);
  if (!r.isOk()) return r.status();
  *out = r.value();
  return Status::ok();
}

namespace {

// Finds the one range of bytes below 0x80 that `d.map` moves, all by the same amount, and keeps
// it in d; leaves d.asciiRange false when the map is not of that form.
void findAsciiRange(DirectKey* d) {
  const std::array<unsigned char, 256>& m = *d->map;
  int low = -1;
  int high = -1;
  int shift = 0;
  for (int b = 0; b < 0x80; ++b) {
    if (m[static_cast<std::size_t>(b)] == b) continue;
    const int s = m[static_cast<std::size_t>(b)] - b;
    if (low < 0) {
      low = high = b;
      shift = s;
    } else if (b == high + 1 && s == shift) {
      high = b;
    } else {
      return;  // a second range, or another shift
    }
  }
  if (low <= 0 || high + shift >= 0x80 || low + shift < 0) return;
  d->asciiRange = true;
  d->low = static_cast<std::uint8_t>(low);
  d->high = static_cast<std::uint8_t>(high);
  d->shift = shift;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Maps words of eight bytes, all below 0x80, moving those in [low, high] by shift. Adding
// 0x80 - low to a byte sets its high bit when it is >= low, adding 0x7F - high when it is
// > high; neither sum carries into the next byte, and neither does the shift (the range keeps
// every result within 0..0x7F).
struct AsciiWordMap {
  std::uint64_t addLow;
  std::uint64_t addHigh;
  std::uint64_t up;    // the shift when it is positive, else 0
  std::uint64_t down;  // minus the shift when it is negative, else 0

  explicit AsciiWordMap(const DirectKey& d)
      : addLow(kOnes * (0x80u - d.low)),
        addHigh(kOnes * (0x7Fu - d.high)),
        up(d.shift > 0 ? static_cast<std::uint64_t>(d.shift) : 0),
        down(d.shift < 0 ? static_cast<std::uint64_t>(-d.shift) : 0) {}

  std::uint64_t operator()(std::uint64_t x) const {
    const std::uint64_t atLeastLow = (x + addLow) & kHighBits;
    const std::uint64_t aboveHigh = (x + addHigh) & kHighBits;
    const std::uint64_t inRange = (atLeastLow & ~aboveHigh) >> 7;  // 0x01 in each byte to move
    return x + inRange * up - inRange * down;
  }
};

}  // namespace

void DirectKey::write(const dbf::Record& r, std::size_t keyLength, char* key) const {
  const std::span<const std::byte> raw = r.fieldBytes(field);
  const std::size_t take = std::min(raw.size(), keyLength);
  const auto* src = reinterpret_cast<const unsigned char*>(raw.data());
  if (map != nullptr) {
    const std::array<unsigned char, 256>& m = *map;
    std::size_t i = 0;
    if (asciiRange) {
      const AsciiWordMap mapWord(*this);
      for (; i + 8 <= take; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, src + i, 8);
        if ((x & kHighBits) == 0) {
          x = mapWord(x);
          std::memcpy(key + i, &x, 8);
        } else {
          for (std::size_t k = i; k < i + 8; ++k) key[k] = static_cast<char>(m[src[k]]);
        }
      }
    }
    for (; i < take; ++i) key[i] = static_cast<char>(m[src[i]]);
  } else {
    std::memcpy(key, src, take);
  }
  if (take < keyLength) std::memset(key + take, ' ', keyLength - take);
}

std::optional<DirectKey> AreaTag::directKey(const dbf::TableSchema& schema) const {
  if (keyType != cdx::KeyType::kCharacter || !key) return std::nullopt;
  const expr::Expression::MappedText* m = key->mappedText();
  // The high bits of a handle name another work area (record_context.h).
  if (m == nullptr || (m->field.handle >> 16) != 0) return std::nullopt;
  const std::size_t idx = m->field.handle & 0xFFFF;
  if (idx >= schema.fieldCount() || schema.field(idx).type != dbf::field_type::kCharacter) {
    return std::nullopt;
  }
  DirectKey d;
  d.field = idx;
  d.map = m->map;
  if (d.map != nullptr) findAsciiRange(&d);
  return d;
}

cdx::KeyType keyTypeOf(const expr::Expression& e, const dbf::TableSchema& schema) {
  if (const expr::FieldInfo* f = e.singleField()) {
    const std::size_t idx = f->handle & 0xFFFF;
    if ((f->handle >> 16) == 0 && idx < schema.fieldCount() &&
        schema.field(idx).type == dbf::field_type::kInteger) {
      return cdx::KeyType::kInteger;
    }
  }
  switch (e.type().type) {
    case expr::Type::kNumber: return cdx::KeyType::kNumeric;
    case expr::Type::kDate: return cdx::KeyType::kDate;
    case expr::Type::kLogical: return cdx::KeyType::kLogical;
    default: return cdx::KeyType::kCharacter;
  }
}

Status seekKeyFor(const AreaTag& t, const rt::Value& v, std::string* out) {
  switch (t.keyType) {
    case cdx::KeyType::kCharacter:
      if (!v.isText()) break;
      *out = v.text().substr(0, t.keyLength);
      return Status::ok();
    case cdx::KeyType::kNumeric:
      if (!v.isNumber()) break;
      *out = cdx::numericKey(v.number());
      return Status::ok();
    case cdx::KeyType::kInteger:
      if (!v.isNumber()) break;
      *out = cdx::integerKey(static_cast<std::int32_t>(std::llround(v.number())));
      return Status::ok();
    case cdx::KeyType::kDate:
      if (!v.isDate()) break;
      *out = cdx::dateKey(v.date().julian);
      return Status::ok();
    case cdx::KeyType::kLogical:
      if (!v.isLogical()) break;
      *out = cdx::logicalKey(v.logical());
      return Status::ok();
  }
  return Status::invalidArgument(std::string("seek: a ") + rt::Value::kindName(v.kind()) +
                                 " value cannot be sought in tag " + t.name + " (" +
                                 cdx::keyTypeName(t.keyType) + " keys)");
}

bool AreaIndexes::isOpen(const std::filesystem::path& path) const {
  for (const auto& f : files_) {
    std::error_code ec;
    if (f.path == path || std::filesystem::equivalent(f.path, path, ec)) return true;
  }
  return false;
}

cdx::CdxFile* AreaIndexes::fileAt(const std::filesystem::path& path) {
  for (auto& f : files_) {
    std::error_code ec;
    if (f.path == path || std::filesystem::equivalent(f.path, path, ec)) return f.file.get();
  }
  return nullptr;
}

AreaTag* AreaIndexes::find(const std::string& name) {
  const std::string n = upper(name);
  for (auto& t : tags_) {
    if (t.name == n) return &t;
  }
  return nullptr;
}

const AreaTag* AreaIndexes::unmaintainable() const {
  for (const auto& t : tags_) {
    if (!t.problem.empty()) return &t;
  }
  return nullptr;
}

Status AreaIndexes::add(FileSystem* fs, const std::filesystem::path& path, bool shared,
                        bool readOnly, AreaRecordContext& ctx, const dbf::TableSchema& schema) {
  if (isOpen(path)) return Status::ok();
  auto file = fs->open(path, readOnly ? OpenAccess::kReadOnly : OpenAccess::kReadWrite,
                       shared ? ShareMode::kShared : ShareMode::kExclusive);
  if (!file.isOk()) return file.status();
  cdx::IndexOptions opt;
  opt.shared = shared;
  opt.readOnly = readOnly;
  // Reads may be answered from pages cached while the update counter and the free-list head are
  // unchanged; a change always works on pages read under its own write lock. Whether every
  // legacy writer bumps the counter is not confirmed, and a node written back from a stale copy
  // would damage the index for every station, so the faster mode that keeps pages for changes
  // (kReadsAndWritesWhileCounterUnchanged) stays off until that is observed.
  opt.sharedCache = cdx::SharedCache::kWhileCounterUnchanged;
  auto cdx = cdx::CdxFile::open(std::move(file).value(), opt);
  if (!cdx.isOk()) return cdx.status();
  files_.push_back({path, std::move(cdx).value()});
  return loadTags(files_.back().file.get(), ctx, schema);
}

Status AreaIndexes::createFile(FileSystem* fs, const std::filesystem::path& path,
                               AreaRecordContext& ctx, const dbf::TableSchema& schema) {
  auto file = fs->create(path, ShareMode::kExclusive, /*overwrite=*/true);
  if (!file.isOk()) return file.status();
  cdx::IndexOptions opt;
  opt.shared = false;
  auto cdx = cdx::CdxFile::create(std::move(file).value(), opt);
  if (!cdx.isOk()) return cdx.status();
  files_.push_back({path, std::move(cdx).value()});
  return loadTags(files_.back().file.get(), ctx, schema);
}

Status AreaIndexes::reload(cdx::CdxFile* file, AreaRecordContext& ctx,
                           const dbf::TableSchema& schema) {
  std::erase_if(tags_, [&](const AreaTag& t) { return t.file == file; });
  return loadTags(file, ctx, schema);
}

Status AreaIndexes::loadTags(cdx::CdxFile* file, AreaRecordContext& ctx,
                             const dbf::TableSchema& schema) {
  for (const cdx::TagInfo& info : file->tags()) {
    AreaTag t;
    t.file = file;
    t.name = info.name;
    t.keyLength = info.keyLength;
    if (!info.machineCollation()) {
      t.problem = "collation " + info.collation + " is not supported";
    }
    auto key = expr::compile(info.keyExpression, ctx);
    if (!key.isOk()) {
      t.problem = key.status().detail();
    } else {
      t.keyType = keyTypeOf(key.value(), schema);
      t.key = std::move(key).value();
    }
    if (info.hasFor && !info.forExpression.empty()) {
      expr::CompileOptions copt;
      copt.requireLogical = true;
      auto cond = expr::compile(info.forExpression, ctx, copt);
      if (!cond.isOk()) {
        t.problem = cond.status().detail();
      } else {
        t.forCond = std::move(cond).value();
      }
    }
    if (t.key) {
      auto tag = file->tag(info.name, t.keyType);
      if (!tag.isOk()) {
        if (tag.status().code() == Status::Code::kCorruption) return tag.status();
        t.problem = tag.status().detail();
      } else {
        t.tag = tag.value();
      }
    }
    tags_.push_back(std::move(t));
  }
  return Status::ok();
}

}  // namespace dbe
