/*
 * Keeps a position in one tag's B-tree and moves it in the tag's order. Positioning calls go
 * through land, which runs landFirstMatch or landLastBefore inside a read scope and fills the
 * shared Descent (the copied leaf page, either a forward walker over it or the page decoded
 * whole). next and prev step inside that copy while fresh() holds and otherwise descend again from
 * anchor_, a copy of the key they left, with checkProgress stopping a walk that fails to move.
 * Every failure goes through failed, which leaves the cursor on no entry.
 */
#include "cursor.h"

#include "dbe/cdx/btree.h"
#include "dbe/cdx/leaf_node.h"
#include "dbe/cdx/page_store.h"

namespace dbe::cdx {

Cursor::Cursor(Tag& tag) : tag_(&tag), d_(std::make_unique<Descent>()) {
  // Reserving the tag's key length means the later assigns of keys up to that length need no
  // growth.
  anchor_.reserve(tag.keyLength());
}

Cursor::~Cursor() = default;

std::string_view Cursor::key() const {
  if (state_ != State::kOn) return {};
  // While walked, the walker stands on the current entry; after decodeWalkedLeaf the decoded leaf
  // is read at index_.
  return d_->walked ? d_->walker.key() : d_->leaf.key(index_);
}

std::uint32_t Cursor::recno() const {
  if (state_ != State::kOn) return 0;
  return d_->walked ? d_->walker.recno() : d_->leaf.recno(index_);
}

std::size_t Cursor::leafSize() const {
  return d_->walked ? d_->walker.count() : d_->leaf.size();
}

// A no-op once decoded. Otherwise it decodes the whole copied page, reports a decode fault as
// corruption at the leaf's offset, and switches key() and recno() to the decoded leaf.
Status Cursor::decodeWalkedLeaf() {
  if (!d_->walked) return Status::ok();
  std::string fault;
  if (!decodeLeaf(d_->page, tag_->keyLength(), fillByte(tag_->keyType()), &d_->leaf, &fault)) {
    return Status::corruption(tag_->store_.fileName(),
                              nodeWhere(tag_->tree_->label(), true, d_->leafOffset) + fault);
  }
  d_->walked = false;
  return Status::ok();
}

bool Cursor::fresh() const {
  // If the store's generation has moved since the landing, the leaf copy may be stale, so a step
  // must descend again.
  return state_ == State::kOn && generation_ == tag_->store_.generation();
}

Status Cursor::failed(Status s) {
  state_ = State::kNowhere;
  return s;
}

Status Cursor::land(const Probe& probe, bool lastBefore, bool* landed) {
  PageStore& store = tag_->store_;
  // A read that ran on cached pages without the lock is run again, under the lock, when it
  // finds the file changed half-way (see PageStore::beginRead).
  for (int attempt = 0;; ++attempt) {
    Status s = [&] {
      ReadScope scope(store, /*mayStayUnlocked=*/true);
      DBE_RETURN_IF_ERROR(scope.status());
      return lastBefore ? landLastBefore(probe, landed) : landFirstMatch(probe, landed);
    }();
    // At most three runs: an error is returned as is when no restart is pending, or on the third
    // run even if one is.
    if (s.isOk() || attempt == 2 || !store.takeRestart()) return s;
  }
}

Status Cursor::landFirstMatch(const Probe& probe, bool* landed) {
  *landed = false;
  DBE_RETURN_IF_ERROR(tag_->tree_->seek(probe, d_.get()));
  generation_ = tag_->store_.generation();
  // A position equal to the walker's count means no entry in this leaf matches, so landed stays
  // false.
  if (d_->position < d_->walker.count()) {
    index_ = d_->position;
    state_ = State::kOn;
    *landed = true;
  }
  return Status::ok();
}

Status Cursor::landLastBefore(const Probe& probe, bool* landed) {
  *landed = false;
  PageStore& store = tag_->store_;
  BTree& tree = *tag_->tree_;
  DBE_RETURN_IF_ERROR(tree.descend(probe, d_.get()));
  generation_ = store.generation();
  // The entry before the first match sits just left of it: with keys A, B, C and a probe at B,
  // position is 1 and index_ becomes 0.
  if (d_->position > 0) {
    index_ = d_->position - 1;
    state_ = State::kOn;
    *landed = true;
    return Status::ok();
  }
  // No left neighbour anywhere in the tree, so nothing lies before the probe.
  if (!d_->hasBefore) return Status::ok();
  // The entry before lies in the leaf to the left: the largest of the subtree left of the
  // path, whose key and record the interior entry above gave. Land on it exactly.
  beforeKey_ = d_->beforeKey;
  const std::uint32_t recno = d_->beforeRecno;
  DBE_RETURN_IF_ERROR(tree.descend(Probe::atLeast(beforeKey_, recno), d_.get()));
  const std::size_t p = d_->position;
  // The parent named this exact pair, so landing anywhere else means the tree disagrees with
  // itself.
  if (p >= d_->leaf.size() || d_->leaf.key(p) != beforeKey_ || d_->leaf.recno(p) != recno) {
    return Status::corruption(store.fileName(), tree.label() + ": leaf at " +
                                                    hexOffset(d_->leafOffset) +
                                                    ": lacks the key its parent names");
  }
  index_ = p;
  state_ = State::kOn;
  *landed = true;
  return Status::ok();
}

Status Cursor::stepUp(bool* landed) {
  if (fresh() && index_ + 1 < leafSize()) {
    // The walk checks no order here; re-descents are checked by checkProgress instead.
    if (d_->walked) {
      std::string fault;
      if (!d_->walker.next(/*checkOrder=*/false, &fault)) {
        return Status::corruption(tag_->store_.fileName(),
                                  nodeWhere(tag_->tree_->label(), true, d_->leafOffset) + fault);
      }
    }
    ++index_;
    *landed = true;
    return Status::ok();
  }
  // key() points into the leaf copy that land replaces, so it is copied first. The probe asks for
  // the first entry strictly after the pair that was left.
  anchor_.assign(key());
  const std::uint32_t from = recno();
  DBE_RETURN_IF_ERROR(land(Probe::above(anchor_, from), /*lastBefore=*/false, landed));
  return *landed ? checkProgress(from, /*up=*/true) : Status::ok();
}

Status Cursor::stepDown(bool* landed) {
  if (fresh() && index_ > 0) {
    // The walk runs forward only: a step back decodes the leaf copy whole.
    DBE_RETURN_IF_ERROR(decodeWalkedLeaf());
    --index_;
    *landed = true;
    return Status::ok();
  }
  anchor_.assign(key());
  const std::uint32_t from = recno();
  // The largest entry below the one left, which may lie in another leaf.
  DBE_RETURN_IF_ERROR(land(Probe::atLeast(anchor_, from), /*lastBefore=*/true, landed));
  return *landed ? checkProgress(from, /*up=*/false) : Status::ok();
}

Status Cursor::checkProgress(std::uint32_t fromRecno, bool up) const {
  // A step that does not move strictly past the entry it left (in the physical order) means a
  // tree whose keys are out of order; walking on would visit the same entries for ever.
  const int c = compareEntries(key().data(), recno(), anchor_.data(), fromRecno,
                               tag_->keyLength());
  // Stepping up from key K with record 5 and landing on K with record 5 again gives c == 0, which
  // is corruption.
  if (up ? c > 0 : c < 0) return Status::ok();
  return Status::corruption(tag_->store_.fileName(),
                            tag_->tree_->label() + ": leaf at " + hexOffset(d_->leafOffset) +
                                ": keys out of order (a step " + (up ? "forward" : "back") +
                                " from record " + std::to_string(fromRecno) +
                                " leads back to record " + std::to_string(recno()) + ")");
}

Status Cursor::first() {
  bool landed = false;
  // In a descending tag, the first entry in tag order is the physically last one, reached as the
  // last entry before a probe that matches nothing.
  Status s = tag_->info_.descending ? land(Probe::nothing(), true, &landed)
                                    : land(Probe::everything(), false, &landed);
  if (!s.isOk()) return failed(std::move(s));
  if (!landed) state_ = State::kEof;
  return Status::ok();
}

Status Cursor::last() {
  bool landed = false;
  Status s = tag_->info_.descending ? land(Probe::everything(), false, &landed)
                                    : land(Probe::nothing(), true, &landed);
  if (!s.isOk()) return failed(std::move(s));
  if (!landed) state_ = State::kEof;
  return Status::ok();
}

Status Cursor::next() {
  if (state_ == State::kEof) return Status::ok();
  // A cursor on no entry, or at bof(), starts again at the first entry.
  if (state_ != State::kOn) return first();
  bool landed = false;
  Status s = tag_->info_.descending ? stepDown(&landed) : stepUp(&landed);
  if (!s.isOk()) return failed(std::move(s));
  if (!landed) state_ = State::kEof;
  return Status::ok();
}

Status Cursor::prev() {
  if (state_ == State::kBof) return Status::ok();
  if (state_ != State::kOn) {
    Status s = last();
    // last() gives kEof on an empty tag, but prev() moves toward the front, so the state becomes
    // kBof.
    if (s.isOk() && state_ == State::kEof) state_ = State::kBof;  // empty tag
    return s;
  }
  bool landed = false;
  Status s = tag_->info_.descending ? stepUp(&landed) : stepDown(&landed);
  if (!s.isOk()) return failed(std::move(s));
  if (!landed) state_ = State::kBof;
  return Status::ok();
}

Result<bool> Cursor::seek(std::string_view key, SeekMode mode) {
  if (key.size() > tag_->keyLength()) {
    return failed(Status::invalidArgument(
        "tag " + tag_->name() + ": seek key of " + std::to_string(key.size()) +
            " bytes is longer than the key length " + std::to_string(tag_->keyLength()),
        tag_->store_.fileName()));
  }
  if (!tag_->info_.machineCollation()) {
    return failed(Status::notSupported(
        tag_->store_.fileName(),
        "tag " + tag_->name() + " uses the collation " + tag_->info_.collation + ", not MACHINE"));
  }
  anchor_.assign(key);
  bool landed = false;
  Status s = tag_->info_.descending ? land(Probe::above(anchor_), true, &landed)
                                    : land(Probe::atLeast(anchor_), false, &landed);
  if (!s.isOk()) return failed(std::move(s));
  // key() has the full key length, so only its first anchor_.size() bytes are compared: seek("SM")
  // matches "SMITH".
  if (landed && this->key().substr(0, anchor_.size()) == anchor_) return true;
  // kSoft leaves the cursor on the entry that follows; kExact moves it to eof().
  if (!landed || mode == SeekMode::kExact) state_ = State::kEof;
  return false;
}

Result<bool> Cursor::seekEntry(std::string_view key, std::uint32_t recno) {
  if (key.size() > tag_->keyLength()) {
    return failed(Status::invalidArgument(
        "tag " + tag_->name() + ": key of " + std::to_string(key.size()) +
            " bytes is longer than the key length " + std::to_string(tag_->keyLength()),
        tag_->store_.fileName()));
  }
  anchor_.assign(key);
  // The key is padded to the full key length so that the pair can compare equal: "AB" in a 6-byte
  // Character tag becomes "AB" plus four fill bytes.
  anchor_.resize(tag_->keyLength(), fillByte(tag_->keyType()));
  bool landed = false;
  Status s = tag_->info_.descending ? land(Probe::above(anchor_, recno), true, &landed)
                                    : land(Probe::atLeast(anchor_, recno), false, &landed);
  if (!s.isOk()) return failed(std::move(s));
  if (!landed) {
    state_ = State::kEof;
    return false;
  }
  // true only for this very pair; otherwise the cursor stays on the entry that follows it.
  return this->key() == anchor_ && this->recno() == recno;
}

}  // namespace dbe::cdx
