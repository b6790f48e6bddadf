/*
 * Keeps histograms as records in a memory segment, which may be shared or backed by a file, and
 * rebuilds histogram objects from those records. Making one goes through AllocateHistogram, which
 * fills the record and has CreateHistogram build the object; FinalizeHistogram then publishes the
 * record or gives it up. Reading runs the other way: an iterator finds a record, GetHistogram
 * checks its name and ids, and CreateHistogram checks the remaining fields. Sparse histograms find
 * their samples through a data manager whose single pass over the segment sorts sample records by
 * map id. Set installs one allocator for the process, and the CreateWith functions end there once
 * they have their memory.
 */
#include "base/metrics/persistent_histogram_allocator.h"

#include <fcntl.h>
#include <stddef.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/check.h"
#include "base/files/file.h"
#include "base/files/file_util.h"
#include "base/files/important_file_writer.h"
#include "base/files/internal/eintr.h"
#include "base/files/memory_mapped_file.h"
#include "base/files/scoped_file.h"
#include "base/logging.h"
#include "base/memory/shared_memory_mapping.h"
#include "base/memory/writable_shared_memory_region.h"
#include "base/metrics/boolean_histogram.h"
#include "base/metrics/bucket_ranges.h"
#include "base/metrics/custom_histogram.h"
#include "base/metrics/histogram.h"
#include "base/metrics/linear_histogram.h"
#include "base/metrics/metrics_hashes.h"
#include "base/metrics/persistent_sample_map.h"
#include "base/metrics/sparse_histogram.h"
#include "base/metrics/statistics_recorder.h"
#include "base/pickle.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/stringprintf.h"

namespace base {

namespace {

using Reference = PersistentMemoryAllocator::Reference;

// The record of one histogram, in the segment; its name (with the NUL)
// runs from `name` to the record's end.
struct PersistentHistogramData {
  // Selects the factory in CreateHistogram; a value that matches no case there makes the record
  // unreadable.
  int32_t histogram_type;
  int32_t flags;
  int32_t minimum;
  int32_t maximum;
  uint32_t bucket_count;
  // Block of bucket_count + 1 boundaries. Several records may share one block, since
  // GetOrCreateRangesRecord reuses a block that holds the same values.
  Reference ranges_ref;
  uint32_t ranges_checksum;
  // Zero until the counts get a block of their own, so zero is a normal state and not damage. The
  // one block holds both the live and the logged counts.
  std::atomic<Reference> counts_ref;
  // The id in here must equal the hash of the name; GetHistogram refuses the record otherwise.
  HistogramSamples::Metadata samples_metadata;
  HistogramSamples::Metadata logged_metadata;
  char name[8];
};
// The segment can outlive the process in a file or be mapped by another one, so the offsets are a
// storage format: moving a field would make existing records unreadable.
static_assert(offsetof(PersistentHistogramData, ranges_checksum) == 24);
static_assert(offsetof(PersistentHistogramData, counts_ref) == 28);
static_assert(offsetof(PersistentHistogramData, samples_metadata) == 32);
static_assert(offsetof(PersistentHistogramData, logged_metadata) == 56);
static_assert(offsetof(PersistentHistogramData, name) == 80);

// Also the size of the fixed header, which AllocateHistogram clears before it fills in fields.
constexpr size_t kNameOffset = offsetof(PersistentHistogramData, name);
// Includes the eight bytes of name, so a name of up to seven characters and its NUL fit in the
// smallest record.
constexpr size_t kMinRecordSize = sizeof(PersistentHistogramData);
static_assert(kMinRecordSize == 88);
// The largest bucket count of a record: 2 + 0x3FFFFFFC.
constexpr uint32_t kMaxRecordBucketCount = 0x3FFFFFFE;

// The process-wide allocator. Read without a lock: it is set once, before
// other threads make histograms.
std::atomic<GlobalHistogramAllocator*> g_histogram_allocator{nullptr};

// Opens a histogram file with open(2)'s `flags` (read-write) without
// following a symbolic link at `path`: a link planted there would otherwise
// make the allocator map, grow or truncate whatever it names.
File OpenFileNoFollow(const FilePath& path, int flags) {
  // A signal can interrupt open before it does anything; the call is then repeated instead of
  // being reported as a failure.
  const int fd = internal::RetryOnEintr([&] {
    // The mode matters only when O_CREAT makes the file, which is then readable and writable by
    // its owner alone. O_CLOEXEC keeps the descriptor from programs this process starts.
    return open(path.value().c_str(), flags | O_RDWR | O_NOFOLLOW | O_CLOEXEC,
                S_IRUSR | S_IWUSR);
  });
  if (fd < 0)
    return File(File::GetLastFileError());
  // ScopedFD takes ownership at once, so the descriptor is closed on every later path.
  return File(ScopedFD(fd));
}

}  // namespace

namespace subtle {
namespace {
// The form the check of a second installation reads in.
GlobalHistogramAllocator* NoBarrier_Load(
    std::atomic<GlobalHistogramAllocator*>* pointer) {
  // Relaxed order is enough because the caller only compares the pointer with null and does not
  // read through it.
  return pointer->load(std::memory_order_relaxed);
}
}  // namespace
}  // namespace subtle

// PersistentSampleMapRecords ------------------------------------------------

PersistentSampleMapRecords::PersistentSampleMapRecords(
    PersistentSparseHistogramDataManager* data_manager,
    uint64_t sample_map_id)
    : data_manager_(data_manager), sample_map_id_(sample_map_id) {}

PersistentSampleMapRecords::~PersistentSampleMapRecords() = default;

// Hands out references in the order they were loaded and goes to the segment only when those in
// hand are used up. Zero means that nothing more is there for now; a later call looks again.
Reference PersistentSampleMapRecords::GetNext() {
  if (seen_ == records_.size() && !data_manager_->LoadRecords(this))
    return 0;
  if (seen_ == records_.size())
    return 0;
  // records_ is read here without the manager's lock. That works because loads made for other maps
  // append to found_, and records_ grows only in a load that this object asked for.
  return records_[seen_++];
}

// The new reference is not added to records_ here, and seen_ does not move.
Reference PersistentSampleMapRecords::CreateNew(HistogramBase::Sample value) {
  return PersistentSampleMap::CreatePersistentRecord(data_manager_->allocator_,
                                                     sample_map_id_, value);
}

void PersistentSampleMapRecords::Reset(const PersistentSampleMap* user) {
  // A newer map may have taken these records over through UseSampleMapRecords; the old map's late
  // call must not clear the new user.
  if (user_ == user)
    user_ = nullptr;
}

// PersistentSparseHistogramDataManager --------------------------------------

namespace {
// Set while a thread loads records: a load that a nested histogram call
// would start from inside (the first report of a corrupt segment records
// into a histogram) finds nothing, rather than waiting for its own lock.
thread_local constinit bool g_loading_records = false;
}  // namespace

PersistentSparseHistogramDataManager::PersistentSparseHistogramDataManager(
    PersistentMemoryAllocator* allocator)
    : allocator_(allocator), record_iterator_(allocator) {}

PersistentSparseHistogramDataManager::~PersistentSparseHistogramDataManager() =
    default;

PersistentSampleMapRecords*
PersistentSparseHistogramDataManager::UseSampleMapRecords(
    uint64_t id,
    const PersistentSampleMap* user) {
  // Guards the table of maps, their found_ lists and the shared iterator, which several sparse
  // histograms may use from different threads.
  AutoLock auto_lock(lock_);
  PersistentSampleMapRecords* records = GetSampleMapRecordsWhileLocked(id);
  records->user_ = user;
  // Rewinds to the start, so a new user is given the records loaded for an earlier user too. The
  // segment iterator has already passed those and would not return them again.
  records->seen_ = 0;
  return records;
}

PersistentSampleMapRecords*
PersistentSparseHistogramDataManager::GetSampleMapRecordsWhileLocked(
    uint64_t id) {
  // Indexing adds an empty entry for an unknown id, filled just below. The entry is held by
  // pointer, so the address handed out stays valid when the table grows or rearranges itself; the
  // manager keeps ownership.
  std::unique_ptr<PersistentSampleMapRecords>& records = sample_records_[id];
  if (!records)
    records = std::make_unique<PersistentSampleMapRecords>(this, id);
  return records.get();
}

// Returns true only if records_ grew. Control must reach the reset of the thread's flag at the
// end: a return added in between would leave this thread finding nothing from then on.
bool PersistentSparseHistogramDataManager::LoadRecords(
    PersistentSampleMapRecords* sample_map_records) {
  if (g_loading_records)
    return false;
  g_loading_records = true;
  bool found = false;
  {
    AutoLock auto_lock(lock_);
    // These were met by loads made for other maps. They are moved over under the lock, since
    // another thread may be filing more of them at the same time.
    if (!sample_map_records->found_.empty()) {
      sample_map_records->records_.insert(sample_map_records->records_.end(),
                                          sample_map_records->found_.begin(),
                                          sample_map_records->found_.end());
      sample_map_records->found_.clear();
      found = true;
    }

    // Records of other maps met on the way are filed for them; once
    // something was found, at least a few more are read, so that a burst of
    // values costs few trips.
    constexpr int kMinimumNumberToLoad = 10;
    const uint64_t wanted_id = sample_map_records->sample_map_id_;
    int read = 0;
    // With the minimum of 10, a first match on read 4 lets the loop go on to read 10, and a first
    // match on read 15 stops it there. Without a match it runs to the end of the segment.
    for (;;) {
      uint64_t id;
      // The position is shared by all maps of this manager, so each record is seen once, whoever
      // is asking.
      Reference ref = PersistentSampleMap::GetNextPersistentRecord(
          *allocator_, record_iterator_, &id);
      // Ends this load only; the iterator keeps its place, and the next load asks it again.
      if (!ref)
        break;
      ++read;
      if (id == wanted_id) {
        sample_map_records->records_.push_back(ref);
        found = true;
      } else {
        // Dropping the record would lose it for its own map, because the iterator does not go
        // back. The entry is created if no histogram has asked for this id yet.
        GetSampleMapRecordsWhileLocked(id)->found_.push_back(ref);
      }
      if (found && read >= kMinimumNumberToLoad)
        break;
    }
  }
  // Cleared after the inner block has released the lock, so a nested call made while the lock is
  // held still sees the flag.
  g_loading_records = false;
  return found;
}

// PersistentHistogramAllocator ----------------------------------------------

PersistentHistogramAllocator::Iterator::Iterator(
    PersistentHistogramAllocator* allocator)
    : allocator_(allocator), memory_iter_(allocator->memory_allocator()) {}

// Null means either the end of the segment or a record that GetHistogram refuses. The position has
// moved past that record, so a further call continues behind it.
std::unique_ptr<HistogramBase>
PersistentHistogramAllocator::Iterator::GetNextWithIgnore(Reference ignore) {
  Reference ref;
  while ((ref = memory_iter_.GetNextOfType(kTypeIdHistogram)) != 0) {
    if (ref != ignore)
      return allocator_->GetHistogram(ref);
  }
  return nullptr;
}

// The data manager is built from memory_.get(), so memory_ has to be declared, and thereby
// initialized, before it.
PersistentHistogramAllocator::PersistentHistogramAllocator(
    std::unique_ptr<PersistentMemoryAllocator> memory)
    : memory_(std::move(memory)),
      sparse_histogram_data_manager_(memory_.get()) {}

PersistentHistogramAllocator::~PersistentHistogramAllocator() = default;

// Fills a record and returns the object that works on it, or null. The record is not yet visible
// to iterators: the caller passes the reference to FinalizeHistogram once it knows whether the
// object was registered.
std::unique_ptr<HistogramBase> PersistentHistogramAllocator::AllocateHistogram(
    HistogramBase::HistogramType histogram_type,
    const std::string& name,
    int minimum,
    int maximum,
    const BucketRanges* bucket_ranges,
    int32_t flags,
    Reference* ref_ptr) {
  if (memory_->IsCorrupt())
    return nullptr;

  // An 11-character name needs 80 + 11 + 1 = 92 bytes; a 3-character name would need 84 and is
  // given the minimum of 88, without which CreateHistogram could not ask for a whole record.
  const size_t record_size =
      std::max(name.size() + kNameOffset + 1, kMinRecordSize);
  Reference histogram_ref = memory_->Allocate(record_size, kTypeIdHistogram);
  auto* histogram_data = static_cast<PersistentHistogramData*>(
      memory_->GetBlockData(histogram_ref, kTypeIdHistogram, record_size));
  if (histogram_data) {
    // Clears both metadata ids and counts_ref along with the rest. Zero in counts_ref is what
    // tells later code that no counts block exists yet.
    memset(static_cast<void*>(histogram_data), 0, kNameOffset);
    memcpy(reinterpret_cast<char*>(histogram_data) + kNameOffset, name.data(),
           name.size());
    histogram_data->histogram_type = histogram_type;
    // The flag is stored in the record, so CreateHistogram sets it on each object made from it, in
    // this process or another.
    histogram_data->flags = flags | HistogramBase::kPersistent;
  }

  // A sparse histogram has no fixed buckets, so the range fields keep their zeros and
  // CreateHistogram does not look at them.
  if (histogram_type == HistogramBase::SPARSE_HISTOGRAM) {
    if (!histogram_data)
      return nullptr;
  } else {
    if (!bucket_ranges || bucket_ranges->size() < 2)
      return nullptr;
    const Reference ranges_ref = GetOrCreateRangesRecord(bucket_ranges);
    if (!ranges_ref || !histogram_data)
      return nullptr;
    histogram_data->minimum = minimum;
    histogram_data->maximum = maximum;
    histogram_data->bucket_count =
        static_cast<uint32_t>(bucket_ranges->bucket_count());
    histogram_data->ranges_ref = ranges_ref;
    // Lets a reader detect that ranges_ref leads to other boundaries than the ones meant here.
    histogram_data->ranges_checksum = bucket_ranges->checksum();
  }

  // GetHistogram would refuse the record at this point, because its ids are still the zeros
  // written above.
  std::unique_ptr<HistogramBase> histogram = CreateHistogram(histogram_ref);
  if (ref_ptr)
    *ref_ptr = histogram_ref;
  // Lets the import loop pass over the record this process has just made. It is stored even when
  // no object came of it.
  last_created_.store(histogram_ref, std::memory_order_relaxed);
  return histogram;
}

// Returns a block holding these boundaries, or zero if none could be allocated. Five boundaries,
// for four buckets, take 5 * 4 = 20 bytes.
Reference PersistentHistogramAllocator::GetOrCreateRangesRecord(
    const BucketRanges* ranges) {
  const size_t bytes = ranges->size() * sizeof(HistogramBase::Sample);
  // The reference the object carries may be of another allocator's segment
  // (it is kept in the process's one registered object): reused only when
  // this segment holds the same boundaries there.
  Reference ref = ranges->persistent_reference();
  if (ref) {
    // Asking with type and size means that a reference from another segment cannot be compared
    // past the end of a smaller block.
    const auto* stored = static_cast<const HistogramBase::Sample*>(
        memory_->GetBlockData(ref, kTypeIdRangesArray, bytes));
    bool same = stored != nullptr;
    for (size_t i = 0; same && i < ranges->size(); ++i)
      same = internal::LoadFromSegment(stored[i]) == ranges->range(i);
    if (same)
      return ref;
  }

  // Two threads may both get here for the same ranges and each make a block. That costs some space
  // but nothing else, since both blocks hold the same boundaries.
  ref = memory_->Allocate(bytes, kTypeIdRangesArray);
  auto* stored = static_cast<HistogramBase::Sample*>(
      memory_->GetBlockData(ref, kTypeIdRangesArray, bytes));
  if (!stored)
    return 0;
  // Another thread may read these through the reference as soon as it is
  // stored, before anything orders the two: atomic stores, so that it reads
  // either zeros (and makes a record of its own) or the boundaries.
  for (size_t i = 0; i < ranges->size(); ++i) {
    std::atomic_ref<HistogramBase::Sample>(stored[i]).store(
        ranges->range(i), std::memory_order_relaxed);
  }
  // Set last, after the boundaries are written. The next histogram with the same ranges object
  // finds the reference and shares the block.
  ranges->set_persistent_reference(ref);
  return ref;
}

void PersistentHistogramAllocator::FinalizeHistogram(Reference ref,
                                                     bool registered) {
  if (registered) {
    // Publishing comes last: from here on iterators, including those of other processes, can find
    // the record, so its fields must be complete.
    memory_->MakeIterable(ref);
    return;
  }
  // Another object of the name won; this record is given up, and no reader
  // will take it for a histogram.
  memory_->ChangeType(ref, 0, kTypeIdHistogram, /*clear=*/false);
}

// Decides whether a block found in the segment is a histogram record. Its contents may be damaged
// or written by another process, so nothing is taken on faith; null means refused.
std::unique_ptr<HistogramBase> PersistentHistogramAllocator::GetHistogram(
    Reference ref) {
  const auto* histogram_data = static_cast<const PersistentHistogramData*>(
      memory_->GetBlockData(ref, kTypeIdHistogram, kMinRecordSize));
  if (!histogram_data)
    return nullptr;
  const size_t size = memory_->GetAllocSize(ref);
  const char* bytes = reinterpret_cast<const char*>(histogram_data);
  // The final byte must be NUL so that the name ends inside the record, and an empty name is
  // refused.
  if (size < kMinRecordSize ||
      internal::LoadFromSegment(bytes[size - 1]) != '\0' ||
      internal::LoadFromSegment(bytes[kNameOffset]) == '\0') {
    return nullptr;
  }
  const uint64_t id =
      internal::LoadFromSegment(histogram_data->samples_metadata.id);
  const uint64_t logged_id =
      internal::LoadFromSegment(histogram_data->logged_metadata.id);
  // With an id of 500 the logged id may be 500 or 501; 502 is refused, and so is a zero in either,
  // the state of a record whose ids were never filled in.
  if (id == 0 || logged_id == 0 || (logged_id != id && logged_id != id + 1))
    return nullptr;
  // The hash is taken over a private copy, so the bytes cannot change while it is computed.
  const std::string name(bytes + kNameOffset,
                         strnlen(bytes + kNameOffset, size - kNameOffset));
  // Ties the name to the id: a name altered or only partly written hardly ever hashes to the
  // stored id.
  if (HashMetricName(name) != id)
    return nullptr;
  return CreateHistogram(ref);
}

// Builds the object of the stored type over the record. The object keeps pointers into the segment
// for its metadata and counts, so the allocator must outlive it.
std::unique_ptr<HistogramBase> PersistentHistogramAllocator::CreateHistogram(
    Reference ref) {
  auto* histogram_data = static_cast<PersistentHistogramData*>(
      memory_->GetBlockData(ref, kTypeIdHistogram, kMinRecordSize));
  if (!histogram_data)
    return nullptr;
  const size_t size = memory_->GetAllocSize(ref);
  const char* bytes = reinterpret_cast<const char*>(histogram_data);
  // The object keeps a copy of the name: the record's may change under it.
  const char* name = HistogramBase::GetPermanentName(std::string(
      bytes + kNameOffset, strnlen(bytes + kNameOffset, size - kNameOffset)));

  const int32_t histogram_type =
      internal::LoadFromSegment(histogram_data->histogram_type);
  const int32_t flags = internal::LoadFromSegment(histogram_data->flags);

  // Returns before the bucket checks below, which the zeroed fields of a sparse record would fail.
  if (histogram_type == HistogramBase::SPARSE_HISTOGRAM) {
    std::unique_ptr<HistogramBase> histogram =
        SparseHistogram::PersistentCreate(this, name,
                                          &histogram_data->samples_metadata,
                                          &histogram_data->logged_metadata);
    histogram->SetFlags(flags);
    return histogram;
  }

  // Each field read once: another process may change them meanwhile.
  const uint32_t bucket_count =
      internal::LoadFromSegment(histogram_data->bucket_count);
  const Reference ranges_ref =
      internal::LoadFromSegment(histogram_data->ranges_ref);
  const uint32_t ranges_checksum =
      internal::LoadFromSegment(histogram_data->ranges_checksum);
  const int32_t minimum = internal::LoadFromSegment(histogram_data->minimum);
  const int32_t maximum = internal::LoadFromSegment(histogram_data->maximum);
  // The upper limit also keeps bucket_count + 1 from wrapping to zero, which would make an empty
  // ranges object.
  if (bucket_count < 2 || bucket_count > kMaxRecordBucketCount)
    return nullptr;
  // Widened to size_t first, so the sum and the product are not computed in 32 bits.
  const size_t ranges_bytes =
      (size_t{bucket_count} + 1) * sizeof(HistogramBase::Sample);
  const auto* ranges_data = static_cast<const HistogramBase::Sample*>(
      memory_->GetBlockData(ranges_ref, kTypeIdRangesArray, ranges_bytes));
  if (!ranges_data)
    return nullptr;

  // The boundaries are copied and the copy is checked. The segment's own values may change after
  // the check; the copy cannot.
  auto created_ranges = std::make_unique<BucketRanges>(bucket_count + 1);
  for (uint32_t i = 0; i <= bucket_count; ++i) {
    const HistogramBase::Sample boundary =
        internal::LoadFromSegment(ranges_data[i]);
    // Compares with the copied predecessor, so boundaries have to rise strictly: 0, 1, 5, 5 fails
    // at the fourth one. A repeated boundary would make a bucket that holds no value.
    if (i > 0 && boundary <= created_ranges->range(i - 1))
      return nullptr;
    created_ranges->set_range(i, boundary);
  }
  // Recording clamps values into [0, kSampleType_MAX - 1], and the bucket
  // search ends the process for a value outside the boundaries: boundaries
  // that do not cover that span describe no histogram of this system.
  if (created_ranges->range(0) > 0 ||
      created_ranges->range(bucket_count) != HistogramBase::kSampleType_MAX) {
    return nullptr;
  }
  // Computed over the copy, so it catches boundaries that are well ordered but are not those the
  // record was made with.
  if (created_ranges->ResetChecksum() != ranges_checksum)
    return nullptr;
  // Until now an early return frees the ranges; from here the recorder owns them. The pointer
  // returned may be an older object with equal boundaries, so it must be used in place of the one
  // passed in.
  const BucketRanges* ranges =
      StatisticsRecorder::RegisterOrDeleteDuplicateRanges(
          created_ranges.release());

  // Room for two arrays, live and logged. Four buckets take 4 * 2 * 4 = 32 bytes, and the logged
  // counts begin at byte 16.
  const size_t counts_bytes =
      size_t{bucket_count} * 2 * sizeof(HistogramBase::Count);
  const Reference counts_ref =
      histogram_data->counts_ref.load(std::memory_order_acquire);
  // Zero is accepted, since the counts may not have been needed yet. Any other value has to lead
  // to a counts block of sufficient size.
  if (counts_ref &&
      !memory_->GetBlockData(counts_ref, kTypeIdCountsArray, counts_bytes)) {
    return nullptr;
  }
  // This and logged_counts share one reference field, type and total size and differ only in
  // offset, so both work on the same block. The sizes must stay equal, as either may be the one
  // that allocates it.
  DelayedPersistentAllocation counts(memory_.get(), &histogram_data->counts_ref,
                                     kTypeIdCountsArray, counts_bytes, 0,
                                     /*make_iterable=*/false);
  DelayedPersistentAllocation logged_counts(
      memory_.get(), &histogram_data->counts_ref, kTypeIdCountsArray,
      counts_bytes, counts_bytes / 2, /*make_iterable=*/false);

  std::unique_ptr<HistogramBase> histogram;
  switch (histogram_type) {
    case HistogramBase::HISTOGRAM:
      histogram = Histogram::PersistentCreate(
          name, minimum, maximum, ranges, counts, logged_counts,
          &histogram_data->samples_metadata, &histogram_data->logged_metadata);
      break;
    case HistogramBase::LINEAR_HISTOGRAM:
      histogram = LinearHistogram::PersistentCreate(
          name, minimum, maximum, ranges, counts, logged_counts,
          &histogram_data->samples_metadata, &histogram_data->logged_metadata);
      break;
    case HistogramBase::BOOLEAN_HISTOGRAM:
      histogram = BooleanHistogram::PersistentCreate(
          name, ranges, counts, logged_counts,
          &histogram_data->samples_metadata, &histogram_data->logged_metadata);
      break;
    case HistogramBase::CUSTOM_HISTOGRAM:
      histogram = CustomHistogram::PersistentCreate(
          name, ranges, counts, logged_counts,
          &histogram_data->samples_metadata, &histogram_data->logged_metadata);
      break;
    // The type comes from the segment and may be any number. Sparse records do not get this far.
    default:
      return nullptr;
  }
  // The stored flags include kPersistent, which AllocateHistogram added.
  histogram->SetFlags(flags);
  return histogram;
}

// Returns the recorder's histogram of the same name, making and registering one if needed. Null
// means that the description could not be turned into an object.
HistogramBase*
PersistentHistogramAllocator::GetOrCreateStatisticsRecorderHistogram(
    const HistogramBase* histogram) {
  HistogramBase* existing =
      StatisticsRecorder::FindHistogram(histogram->histogram_name());
  if (existing)
    return existing;
  // The recorder must not hold this object, whose records may go away with
  // their allocator: a new one is made from its description, through the
  // factories (in the global segment when there is one).
  Pickle pickle;
  // Carries the description only, no samples; the merge functions add those afterwards.
  histogram->SerializeInfo(&pickle);
  PickleIterator iter(pickle);
  existing = DeserializeHistogramInfo(&iter);
  if (!existing)
    return nullptr;
  // Another thread may have registered the name since the lookup. Then the new object is deleted
  // and the other one returned, so callers must go by the result.
  return StatisticsRecorder::RegisterOrDeleteDuplicate(existing);
}

// Moves what was recorded since the last snapshot into the recorder's histogram. Repeated calls
// add only what is new.
void PersistentHistogramAllocator::MergeHistogramDeltaToStatisticsRecorder(
    HistogramBase* histogram) {
  HistogramBase* existing = GetOrCreateStatisticsRecorderHistogram(histogram);
  // If the recorder holds this very object, its samples are already where they belong, and adding
  // them again would double them.
  if (!existing || existing == histogram)
    return;
  // The snapshot marks its samples as logged, so it is taken only once there is a histogram to
  // receive them.
  existing->AddSamples(*histogram->SnapshotDelta());
}

// The variant for a histogram that may not be changed. The snapshot leaves no mark of what was
// taken, so a second call would add the same samples again.
void PersistentHistogramAllocator::MergeHistogramFinalDeltaToStatisticsRecorder(
    const HistogramBase* histogram) {
  HistogramBase* existing = GetOrCreateStatisticsRecorderHistogram(histogram);
  if (!existing || existing == histogram)
    return;
  existing->AddSamples(*histogram->SnapshotFinalDelta());
}

PersistentSampleMapRecords* PersistentHistogramAllocator::UseSampleMapRecords(
    uint64_t id,
    const PersistentSampleMap* user) {
  // The returned records belong to the data manager and go away with this allocator.
  return sparse_histogram_data_manager_.UseSampleMapRecords(id, user);
}

void PersistentHistogramAllocator::CreateTrackingHistograms(
    std::string_view name) {
  memory_->CreateTrackingHistograms(name);
}

void PersistentHistogramAllocator::UpdateTrackingHistograms() {
  memory_->UpdateTrackingHistograms();
}

// GlobalHistogramAllocator --------------------------------------------------

GlobalHistogramAllocator::GlobalHistogramAllocator(
    std::unique_ptr<PersistentMemoryAllocator> memory)
    : PersistentHistogramAllocator(std::move(memory)), import_iterator_(this) {}

GlobalHistogramAllocator::~GlobalHistogramAllocator() = default;

// static
void GlobalHistogramAllocator::CreateWithPersistentMemory(
    void* base,
    size_t size,
    size_t page_size,
    uint64_t id,
    std::string_view name) {
  Set(std::make_unique<GlobalHistogramAllocator>(
      std::make_unique<PersistentMemoryAllocator>(base, size, page_size, id,
                                                  name, false)));
}

// static
void GlobalHistogramAllocator::CreateWithLocalMemory(size_t size,
                                                     uint64_t id,
                                                     std::string_view name) {
  Set(std::make_unique<GlobalHistogramAllocator>(
      std::make_unique<LocalPersistentMemoryAllocator>(size, id, name)));
}

// static
void GlobalHistogramAllocator::CreateWithSharedMemoryRegion(
    const WritableSharedMemoryRegion& region) {
  // An unusable region is passed over without a report; a caller can tell from Get() whether an
  // allocator was installed.
  WritableSharedMemoryMapping mapping = region.Map();
  if (!mapping.IsValid() ||
      !WritableSharedPersistentMemoryAllocator::IsSharedMemoryAcceptable(
          mapping)) {
    return;
  }
  Set(std::make_unique<GlobalHistogramAllocator>(
      std::make_unique<WritableSharedPersistentMemoryAllocator>(
          std::move(mapping), 0, "")));
}

// static
bool GlobalHistogramAllocator::CreateWithFile(const FilePath& file_path,
                                              size_t size,
                                              uint64_t id,
                                              std::string_view name) {
  // Has to be asked before the open below, which creates the file and would make the answer true
  // each time.
  const bool exists = PathExists(file_path);
  File file = OpenFileNoFollow(file_path, O_CREAT);
  if (!file.IsValid())
    return false;

  auto mapped = std::make_unique<MemoryMappedFile>();
  bool success;
  if (exists) {
    const int64_t length = file.GetLength();
    // An existing file keeps its own length and the caller's size is ignored: asked for 1 MiB, a
    // 64 KiB file still gives a 64 KiB segment. A failed length query counts as zero.
    size = length > 0 ? static_cast<size_t>(length) : 0;
    success = mapped->Initialize(std::move(file), MemoryMappedFile::READ_WRITE);
  } else {
    // A new file is empty and has to be extended to the full size before it can serve as a
    // segment.
    success = mapped->Initialize(std::move(file), {0, size},
                                 MemoryMappedFile::READ_WRITE_EXTEND);
  }
  // Checked before the allocator is built on the mapping, so a file with unsuitable contents or
  // size ends in false.
  if (!success ||
      !FilePersistentMemoryAllocator::IsFileAcceptable(*mapped, false)) {
    return false;
  }

  Set(std::make_unique<GlobalHistogramAllocator>(
      std::make_unique<FilePersistentMemoryAllocator>(std::move(mapped), size,
                                                      id, name, false)));
  // Get() cannot be null here, since Set has just stored the allocator.
  Get()->SetPersistentLocation(file_path);
  return true;
}

// static
bool GlobalHistogramAllocator::CreateWithActiveFile(const FilePath& base_path,
                                                    const FilePath& active_path,
                                                    const FilePath& spare_path,
                                                    size_t size,
                                                    uint64_t id,
                                                    std::string_view name) {
  // The previous run's active file becomes the base file.
  if (!ReplaceFile(active_path, base_path, nullptr))
    DeleteFile(base_path);
  // If the old file could not be moved away, CreateWithFile would open it as existing and carry on
  // in the previous run's segment.
  if (PathExists(active_path))
    return false;
  // A prepared spare file, all zeros, starts the new segment.
  if (!spare_path.empty())
    (void)ReplaceFile(spare_path, active_path, nullptr);
  // When a spare was moved into place it counts as an existing file, so its length decides and not
  // size. Without one, a new file of the given size is made.
  return CreateWithFile(active_path, size, id, name);
}

// static
bool GlobalHistogramAllocator::CreateWithActiveFileInDir(
    const FilePath& dir,
    size_t size,
    uint64_t id,
    std::string_view name) {
  FilePath base_path, active_path, spare_path;
  ConstructFilePaths(dir, name, &base_path, &active_path, &spare_path);
  return CreateWithActiveFile(base_path, active_path, spare_path, size, id,
                              name);
}

// static
FilePath GlobalHistogramAllocator::ConstructFilePath(const FilePath& dir,
                                                     std::string_view name) {
  return dir.AppendASCII(name).AddExtension(".pma");
}

// static
void GlobalHistogramAllocator::ConstructFilePaths(const FilePath& dir,
                                                  std::string_view name,
                                                  FilePath* out_base_path,
                                                  FilePath* out_active_path,
                                                  FilePath* out_spare_path) {
  // For the name Foo the files are Foo.pma, Foo-active.pma and Foo-spare.pma. Each output may be
  // null when the caller has no use for it.
  const std::string base(name);
  if (out_base_path)
    *out_base_path = ConstructFilePath(dir, base);
  if (out_active_path)
    *out_active_path = ConstructFilePath(dir, base + "-active");
  if (out_spare_path)
    *out_spare_path = ConstructFilePath(dir, base + "-spare");
}

// static
FilePath GlobalHistogramAllocator::ConstructFilePathForUploadDir(
    const FilePath& dir,
    std::string_view name,
    Time stamp,
    pid_t pid) {
  // Name Foo, time 255 and process 4096 give Foo-FF-1000.pma, in the form ParseFilePath takes
  // apart. The precision is passed because a string_view need not end in a NUL.
  return ConstructFilePath(
      dir,
      StringPrintf("%.*s-%lX-%lX", static_cast<int>(name.size()), name.data(),
                   static_cast<long>(stamp.ToTimeT()), static_cast<long>(pid)));
}

// static
void GlobalHistogramAllocator::ConstructFilePathsForUploadDir(
    const FilePath& active_dir,
    const FilePath& upload_dir,
    const std::string& name,
    FilePath* out_upload_path,
    FilePath* out_active_path,
    FilePath* out_spare_path) {
  if (out_upload_path) {
    *out_upload_path =
        ConstructFilePathForUploadDir(upload_dir, name, Time::Now(), getpid());
  }
  // No base path is asked for: here the stamped upload path takes its place.
  ConstructFilePaths(active_dir, name, nullptr, out_active_path,
                     out_spare_path);
}

// static
bool GlobalHistogramAllocator::ParseFilePath(const FilePath& path,
                                             std::string* out_name,
                                             Time* out_stamp,
                                             pid_t* out_pid) {
  const std::string filename = path.BaseName().AsUTF8Unsafe();
  const std::vector<StringPiece> parts =
      SplitStringPiece(filename, "-.", KEEP_WHITESPACE, SPLIT_WANT_ALL);
  // Foo-FF-1000.pma splits into Foo, FF, 1000 and pma. Foo-active.pma has only three parts and is
  // refused, as is a name that itself contains a dash or a dot.
  if (parts.size() != 4)
    return false;

  if (out_name)
    *out_name = std::string(parts[0]);
  if (out_stamp) {
    int64_t stamp;
    if (!HexStringToInt64(parts[1], &stamp))
      return false;
    *out_stamp = Time::FromTimeT(static_cast<time_t>(stamp));
  }
  if (out_pid) {
    int64_t pid;
    if (!HexStringToInt64(parts[2], &pid))
      return false;
    *out_pid = static_cast<pid_t>(pid);
  }
  return true;
}

// static
bool GlobalHistogramAllocator::CreateSpareFile(const FilePath& spare_path,
                                               size_t size) {
  // The file is prepared under a temporary name and then renamed, so that spare_path does not show
  // a file that is only partly extended.
  const FilePath temp_spare_path = spare_path.AddExtension(".tmp");
  bool success;
  {
    // Truncated when it exists, but never through a link planted there.
    File spare_file = OpenFileNoFollow(temp_spare_path, O_CREAT | O_TRUNC);
    success = spare_file.IsValid();
    if (success) {
      MemoryMappedFile mapped_file;
      // Extending fills the file to its full size now, so that the later start only has to rename
      // it.
      success = mapped_file.Initialize(std::move(spare_file), {0, size},
                                       MemoryMappedFile::READ_WRITE_EXTEND);
    }
  }
  // The inner block has ended, so the mapping and the file are closed before the rename.
  if (success && ReplaceFile(temp_spare_path, spare_path, nullptr))
    return true;
  DeleteFile(temp_spare_path);
  return false;
}

// static
bool GlobalHistogramAllocator::CreateSpareFileInDir(const FilePath& dir,
                                                    size_t size,
                                                    std::string_view name) {
  FilePath spare_path;
  ConstructFilePaths(dir, name, nullptr, nullptr, &spare_path);
  return CreateSpareFile(spare_path, size);
}

// static
GlobalHistogramAllocator* GlobalHistogramAllocator::Get() {
  // Pairs with the release store in Set: a thread that sees the pointer also sees the finished
  // allocator behind it.
  return g_histogram_allocator.load(std::memory_order_acquire);
}

// static
void GlobalHistogramAllocator::Set(
    std::unique_ptr<GlobalHistogramAllocator> allocator) {
  // A second installation ends the process. Histograms already made point into the first segment,
  // so it cannot simply be replaced.
  CHECK(!subtle::NoBarrier_Load(&g_histogram_allocator));
  // The global pointer is the owner from here on, and nothing frees the allocator unless
  // ReleaseForTesting hands it back.
  GlobalHistogramAllocator* installed = allocator.release();
  g_histogram_allocator.store(installed, std::memory_order_release);
  // Comes after the store, so that Get() already answers when the backend is in place.
  // ReleaseForTesting undoes the two steps in the opposite order.
  internal::SetPersistentHistogramBackend(installed);
  // Makes the statistics recorder exist, so that it imports from now on.
  (void)StatisticsRecorder::GetHistogramCount();
}

// static
std::unique_ptr<GlobalHistogramAllocator>
GlobalHistogramAllocator::ReleaseForTesting() {
  GlobalHistogramAllocator* histogram_allocator = Get();
  if (!histogram_allocator)
    return nullptr;
  PersistentMemoryAllocator* memory = histogram_allocator->memory_allocator();

  // The recorder must forget the histograms of this segment before it goes.
  PersistentMemoryAllocator::Iterator iter(memory);
  // Visits only records that were made iterable, that is, those whose histogram was registered. A
  // fresh iterator is used, so the position of the import is not disturbed.
  while (Reference ref = iter.GetNextOfType(kTypeIdHistogram)) {
    const auto* histogram_data = static_cast<const PersistentHistogramData*>(
        memory->GetBlockData(ref, kTypeIdHistogram, kMinRecordSize));
    if (!histogram_data)
      break;
    // Limits the name to the record, in case its closing NUL has been overwritten.
    const size_t size = memory->GetAllocSize(ref);
    const char* name = histogram_data->name;
    StatisticsRecorder::ForgetHistogramForTesting(
        StringPiece(name, strnlen(name, size - kNameOffset)));
  }

  // The backend is withdrawn before the global pointer is cleared, so it does not outlast the
  // installed allocator.
  internal::SetPersistentHistogramBackend(nullptr);
  g_histogram_allocator.store(nullptr, std::memory_order_release);
  // Ownership returns to the caller, and the segment lives as long as the returned pointer does.
  return std::unique_ptr<GlobalHistogramAllocator>(histogram_allocator);
}

void GlobalHistogramAllocator::SetPersistentLocation(const FilePath& location) {
  persistent_location_ = location;
}

const FilePath& GlobalHistogramAllocator::GetPersistentLocation() const {
  return persistent_location_;
}

bool GlobalHistogramAllocator::WriteToPersistentLocation() {
  if (persistent_location_.empty())
    return false;
  const PersistentMemoryAllocator* memory = memory_allocator();
  // Only the used part is written, not the unused rest of the segment.
  StringPiece contents(static_cast<const char*>(memory->data()),
                       memory->used());
  // The atomic write replaces the file as a whole, so a reader finds either the old contents or
  // the new.
  if (WriteFileAtomically(persistent_location_, contents))
    return true;
  LOG(ERROR) << "Could not write \"" << memory->Name()
             << "\" persistent histograms"
             << " to file: " << persistent_location_.value();
  return false;
}

void GlobalHistogramAllocator::DeletePersistentLocation() {
  // Done first, and even when there is no file: others that have the same segment mapped can see
  // from the state that it is finished.
  memory_allocator()->SetMemoryState(
      PersistentMemoryAllocator::SEGMENT_DELETED);
  if (persistent_location_.empty())
    return;
  // Opening with delete-on-close removes the file; closing it ends that.
  File file(persistent_location_,
            File::FLAG_OPEN | File::FLAG_READ | File::FLAG_DELETE_ON_CLOSE);
}

void GlobalHistogramAllocator::ImportHistogramsToStatisticsRecorder() {
  // This process made the last record itself; it is registered already.
  const Reference skip = last_created();
  // The iterator is a member, so each call goes on where the last one stopped. Just the newest
  // record is skipped; older ones made by this process come through and are dropped as duplicates.
  while (std::unique_ptr<HistogramBase> histogram =
             import_iterator_.GetNextWithIgnore(skip)) {
    // Ownership passes to the recorder, which deletes the object if the name is already
    // registered.
    StatisticsRecorder::RegisterOrDeleteDuplicate(histogram.release());
  }
}

std::unique_ptr<HistogramBase> GlobalHistogramAllocator::AllocateHistogram(
    HistogramBase::HistogramType histogram_type,
    const std::string& name,
    int minimum,
    int maximum,
    const BucketRanges* bucket_ranges,
    int32_t flags,
    uint32_t* reference) {
  // An allocator's reports about its own segment stay out of it.
  if (internal::IsMakingTrackingHistograms())
    return nullptr;
  // The base class does the work; this override only adds the test above, which keeps an allocator
  // from writing to its segment while it makes histograms about it.
  return PersistentHistogramAllocator::AllocateHistogram(
      histogram_type, name, minimum, maximum, bucket_ranges, flags, reference);
}

void GlobalHistogramAllocator::FinalizeHistogram(uint32_t reference,
                                                 bool registered) {
  PersistentHistogramAllocator::FinalizeHistogram(reference, registered);
}

}  // namespace base
