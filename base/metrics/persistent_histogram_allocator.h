// Histograms whose whole state lives in a persistent memory segment, so that
// other processes can read and add to them and the data outlives the
// process when the segment is a file.
//
// PersistentHistogramAllocator writes a histogram's records (description,
// bucket boundaries, counts, or one record per value of a sparse histogram)
// into its segment and turns records back into ordinary histogram objects
// whose sample stores point into the segment:
//
//   PersistentHistogramAllocator allocator(
//       std::make_unique<PersistentMemoryAllocator>(base, size, 0, 0, "",
//                                                   /*readonly=*/true));
//   PersistentHistogramAllocator::Iterator iter(&allocator);
//   while (std::unique_ptr<HistogramBase> histogram =
//              iter.GetNextWithIgnore(0))
//     allocator.MergeHistogramFinalDeltaToStatisticsRecorder(histogram.get());
//
// GlobalHistogramAllocator is the process-wide one: once a program installs
// it, every histogram the factories make lives in its segment, and the
// statistics recorder imports those that other processes put there. It owns
// the naming scheme of histogram files (".pma", "-active", "-spare" and the
// upload names).
//
// Nothing read from a segment is trusted: a malformed record yields no
// histogram and is left as it is.
#ifndef BASE_METRICS_PERSISTENT_HISTOGRAM_ALLOCATOR_H_
#define BASE_METRICS_PERSISTENT_HISTOGRAM_ALLOCATOR_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/persistent_histogram_backend.h"
#include "base/metrics/persistent_memory_allocator.h"
#include "base/synchronization/lock.h"
#include "base/thread_annotations.h"
#include "base/time/time.h"

namespace base {

class BucketRanges;
class PersistentSampleMap;
class PersistentSparseHistogramDataManager;
class WritableSharedMemoryRegion;

// The value records of one sparse sample map, as its data manager has found
// them in the segment. Used by one PersistentSampleMap at a time.
class PersistentSampleMapRecords {
 public:
  PersistentSampleMapRecords(PersistentSparseHistogramDataManager* data_manager,
                             uint64_t sample_map_id);
  PersistentSampleMapRecords(const PersistentSampleMapRecords&) = delete;
  PersistentSampleMapRecords& operator=(const PersistentSampleMapRecords&) =
      delete;
  ~PersistentSampleMapRecords();

  // The next record its user has not seen, loading more from the segment
  // when all found were seen; 0 when there is none yet.
  PersistentMemoryAllocator::Reference GetNext();

  // A new record for `value` (PersistentSampleMap::CreatePersistentRecord).
  PersistentMemoryAllocator::Reference CreateNew(HistogramBase::Sample value);

  // Forgets `user` when it is the one using the records.
  void Reset(const PersistentSampleMap* user);

 private:
  friend class PersistentSparseHistogramDataManager;

  PersistentSparseHistogramDataManager* const data_manager_;
  const uint64_t sample_map_id_;
  const PersistentSampleMap* user_ = nullptr;
  // How many of `records_` were handed out to the user.
  size_t seen_ = 0;
  // In the order found. Changed only by the user's own loads, under the
  // manager's lock.
  std::vector<PersistentMemoryAllocator::Reference> records_;
  // Found by loads for other maps, waiting to join `records_`; guarded by
  // the manager's lock.
  std::vector<PersistentMemoryAllocator::Reference> found_;
};

// Reads the value records of every sparse histogram of one allocator, once
// per process, filing them by sample-map id.
class PersistentSparseHistogramDataManager {
 public:
  explicit PersistentSparseHistogramDataManager(
      PersistentMemoryAllocator* allocator);
  PersistentSparseHistogramDataManager(
      const PersistentSparseHistogramDataManager&) = delete;
  PersistentSparseHistogramDataManager& operator=(
      const PersistentSparseHistogramDataManager&) = delete;
  ~PersistentSparseHistogramDataManager();

  // The records of `id`, now used by `user`, from their first.
  PersistentSampleMapRecords* UseSampleMapRecords(
      uint64_t id,
      const PersistentSampleMap* user);

 private:
  friend class PersistentSampleMapRecords;

  PersistentSampleMapRecords* GetSampleMapRecordsWhileLocked(uint64_t id)
      EXCLUSIVE_LOCKS_REQUIRED(lock_);
  // Moves the records found for `sample_map_records` into its list and
  // reads more from the segment; returns whether any was found.
  bool LoadRecords(PersistentSampleMapRecords* sample_map_records);

  PersistentMemoryAllocator* const allocator_;
  Lock lock_;
  PersistentMemoryAllocator::Iterator record_iterator_ GUARDED_BY(lock_);
  std::map<uint64_t, std::unique_ptr<PersistentSampleMapRecords>>
      sample_records_ GUARDED_BY(lock_);
};

class PersistentHistogramAllocator {
 public:
  // Record type ids.
  static constexpr uint32_t kTypeIdHistogram = 0xF1645913;
  static constexpr uint32_t kTypeIdRangesArray = 0xBCEA225B;
  static constexpr uint32_t kTypeIdCountsArray = 0x53215531;

  // Walks the histogram records of the segment in queue order.
  class Iterator {
   public:
    explicit Iterator(PersistentHistogramAllocator* allocator);
    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;

    // The histogram of the next record other than `ignore`; null at the
    // end, and also for a record that yields no histogram.
    std::unique_ptr<HistogramBase> GetNextWithIgnore(
        PersistentMemoryAllocator::Reference ignore);

   private:
    PersistentHistogramAllocator* const allocator_;
    PersistentMemoryAllocator::Iterator memory_iter_;
  };

  explicit PersistentHistogramAllocator(
      std::unique_ptr<PersistentMemoryAllocator> memory);
  PersistentHistogramAllocator(const PersistentHistogramAllocator&) = delete;
  PersistentHistogramAllocator& operator=(const PersistentHistogramAllocator&) =
      delete;
  virtual ~PersistentHistogramAllocator();

  PersistentMemoryAllocator* memory_allocator() { return memory_.get(); }
  const PersistentMemoryAllocator* memory_allocator() const {
    return memory_.get();
  }

  // A new histogram over new records, not yet registered, or null when the
  // segment is full or corrupt. `*ref_ptr`, when given, receives the
  // histogram record; register the histogram, then FinalizeHistogram.
  // Sparse histograms pass no boundaries.
  std::unique_ptr<HistogramBase> AllocateHistogram(
      HistogramBase::HistogramType histogram_type,
      const std::string& name,
      int minimum,
      int maximum,
      const BucketRanges* bucket_ranges,
      int32_t flags,
      PersistentMemoryAllocator::Reference* ref_ptr);

  // Makes the record visible to readers when its histogram became the
  // registered one of its name; otherwise gives the record up.
  void FinalizeHistogram(PersistentMemoryAllocator::Reference ref,
                         bool registered);

  // A new histogram over the existing record `ref`, or null when it is not
  // a well-formed histogram record.
  std::unique_ptr<HistogramBase> GetHistogram(
      PersistentMemoryAllocator::Reference ref);

  // Adds the histogram's delta (SnapshotDelta, which writes its logged
  // samples) or final delta (SnapshotFinalDelta, which writes nothing, for
  // histograms of a read-only segment) to the registered histogram of its
  // name, making that one when there is none.
  void MergeHistogramDeltaToStatisticsRecorder(HistogramBase* histogram);
  void MergeHistogramFinalDeltaToStatisticsRecorder(
      const HistogramBase* histogram);

  // The records of a sparse sample map (PersistentSampleMap).
  PersistentSampleMapRecords* UseSampleMapRecords(
      uint64_t id,
      const PersistentSampleMap* user);

  void CreateTrackingHistograms(std::string_view name);
  void UpdateTrackingHistograms();

  // The record this object created last; 0 when none.
  PersistentMemoryAllocator::Reference last_created() const {
    return last_created_.load(std::memory_order_relaxed);
  }
  void ClearLastCreatedReference() {
    last_created_.store(0, std::memory_order_relaxed);
  }

 private:
  // The histogram over a record already checked to be one.
  std::unique_ptr<HistogramBase> CreateHistogram(
      PersistentMemoryAllocator::Reference ref);

  // The registered histogram of `histogram`'s name, made from its
  // description when there is none; null when none can be had.
  HistogramBase* GetOrCreateStatisticsRecorderHistogram(
      const HistogramBase* histogram);

  // The reference of a ranges record holding exactly `ranges`: the one
  // `ranges` names when it is one of this segment, else a new one.
  PersistentMemoryAllocator::Reference GetOrCreateRangesRecord(
      const BucketRanges* ranges);

  const std::unique_ptr<PersistentMemoryAllocator> memory_;
  PersistentSparseHistogramDataManager sparse_histogram_data_manager_;
  // Any thread may make histograms while another imports; only the last
  // value matters, so no order is asked.
  std::atomic<PersistentMemoryAllocator::Reference> last_created_{0};
};

// The process-wide histogram allocator, absent unless a program creates
// one; set once, early, before other threads make histograms.
class GlobalHistogramAllocator : public PersistentHistogramAllocator,
                                 public internal::PersistentHistogramBackend {
 public:
  explicit GlobalHistogramAllocator(
      std::unique_ptr<PersistentMemoryAllocator> memory);
  ~GlobalHistogramAllocator() override;

  // Each installs a new global allocator (a second one is fatal).
  static void CreateWithPersistentMemory(void* base,
                                         size_t size,
                                         size_t page_size,
                                         uint64_t id,
                                         std::string_view name);
  static void CreateWithLocalMemory(size_t size,
                                    uint64_t id,
                                    std::string_view name);
  // Over the whole region mapped read-write; nothing is installed when it
  // cannot be mapped or is unfit for a segment.
  static void CreateWithSharedMemoryRegion(
      const WritableSharedMemoryRegion& region);
  // Over the file at `path`, mapped read-write: an existing file whole, a
  // new one grown to `size`. False, with nothing installed, when the file
  // cannot be opened (a symbolic link at `path` is not followed) or mapped
  // or is unfit for a segment. The file becomes the persistent location.
  static bool CreateWithFile(const FilePath& file_path,
                             size_t size,
                             uint64_t id,
                             std::string_view name);
  // Moves the active file to the base path (the previous run's), the spare
  // file (when given) to the active path, and continues in the active file.
  static bool CreateWithActiveFile(const FilePath& base_path,
                                   const FilePath& active_path,
                                   const FilePath& spare_path,
                                   size_t size,
                                   uint64_t id,
                                   std::string_view name);
  static bool CreateWithActiveFileInDir(const FilePath& dir,
                                        size_t size,
                                        uint64_t id,
                                        std::string_view name);

  // dir/name.pma.
  static FilePath ConstructFilePath(const FilePath& dir, std::string_view name);
  // dir/name.pma, dir/name-active.pma, dir/name-spare.pma; each optional.
  static void ConstructFilePaths(const FilePath& dir,
                                 std::string_view name,
                                 FilePath* out_base_path,
                                 FilePath* out_active_path,
                                 FilePath* out_spare_path);
  // dir/<name>-<seconds since 1970, hex>-<process id, hex>.pma.
  static FilePath ConstructFilePathForUploadDir(const FilePath& dir,
                                                std::string_view name,
                                                Time stamp,
                                                pid_t pid);
  // The upload path for now and this process in `upload_dir`; the active
  // and spare paths in `active_dir`. Each optional.
  static void ConstructFilePathsForUploadDir(const FilePath& active_dir,
                                             const FilePath& upload_dir,
                                             const std::string& name,
                                             FilePath* out_upload_path,
                                             FilePath* out_active_path,
                                             FilePath* out_spare_path);
  // The parts of an upload path; false for any other name (outputs before
  // the failing part may be written). Each output optional.
  [[nodiscard]] static bool ParseFilePath(const FilePath& path,
                                          std::string* out_name,
                                          Time* out_stamp,
                                          pid_t* out_pid);

  // A zero-filled file of `size` bytes at `path`, made beside it and moved
  // into place; a symbolic link at the temporary path is not followed.
  [[nodiscard]] static bool CreateSpareFile(const FilePath& spare_path,
                                            size_t size);
  [[nodiscard]] static bool CreateSpareFileInDir(const FilePath& dir,
                                                 size_t size,
                                                 std::string_view name);

  // The installed allocator, or null.
  static GlobalHistogramAllocator* Get();
  // Installs `allocator`; fatal when one is installed already.
  static void Set(std::unique_ptr<GlobalHistogramAllocator> allocator);
  // Uninstalls the allocator, forgetting its histograms in the statistics
  // recorder, and hands it over; null when none is installed.
  static std::unique_ptr<GlobalHistogramAllocator> ReleaseForTesting();

  void SetPersistentLocation(const FilePath& location);
  const FilePath& GetPersistentLocation() const;

  // Writes the used part of the segment atomically to the persistent
  // location; false (logged) when that fails or there is none.
  [[nodiscard]] bool WriteToPersistentLocation();
  // Marks the segment deleted and removes the file at the persistent
  // location.
  void DeletePersistentLocation();

  // Registers the histograms that others put into the segment since the
  // last import.
  void ImportHistogramsToStatisticsRecorder() override;

  // internal::PersistentHistogramBackend:
  std::unique_ptr<HistogramBase> AllocateHistogram(
      HistogramBase::HistogramType histogram_type,
      const std::string& name,
      int minimum,
      int maximum,
      const BucketRanges* bucket_ranges,
      int32_t flags,
      uint32_t* reference) override;
  void FinalizeHistogram(uint32_t reference, bool registered) override;

 private:
  // Shared by every import, so that each record is imported once.
  Iterator import_iterator_;
  FilePath persistent_location_;
};

}  // namespace base

#endif  // BASE_METRICS_PERSISTENT_HISTOGRAM_ALLOCATOR_H_
