// Crash-safe replacement of a file's contents. WriteFileAtomically writes
// the new contents to a temporary file beside the target, forces them to
// stable storage and renames the temporary file over the target, so that a
// reader (or the next run after a crash or a power loss) finds either the
// whole old file or the whole new one, never a mix.
//
// ImportantFileWriter batches changes into such writes: its owner schedules
// a write through a serializer, and one commit interval later (10 s by
// default) the writer asks the serializer for the data and hands the write
// to a sequence that does file work. Bursts of changes give one write:
//
//   class Prefs : public ImportantFileWriter::DataSerializer {
//     Prefs(const FilePath& path, scoped_refptr<SequencedTaskRunner> files)
//         : writer_(path, std::move(files)) {}
//     void Set(...) { ...; writer_.ScheduleWrite(this); }
//     bool SerializeToString(std::string* data) override { ... }
//     ImportantFileWriter writer_;
//   };
//
// A writer lives on its owner's sequence; the file work runs on the task
// runner's sequence and owns what it needs, so the writer may go away while
// a write is in flight. Failures reach the owner only through the
// after-write callback's result; they are also counted in "ImportantFile."
// histograms, whose names can carry a suffix naming the owner.
#ifndef BASE_FILES_IMPORTANT_FILE_WRITER_H_
#define BASE_FILES_IMPORTANT_FILE_WRITER_H_

#include <stddef.h>

#include <memory>
#include <string>

#include "base/callback.h"
#include "base/files/file.h"
#include "base/files/file_path.h"
#include "base/memory/scoped_refptr.h"
#include "base/strings/string_piece.h"
#include "base/time/time.h"
#include "base/timer/timer.h"

namespace base {

class SequencedTaskRunner;

// Atomically replaces the file at `path` with `data`, on the calling thread.
// False when the file could not be replaced; the old file is then left as it
// was and the temporary file is removed (retried later on the calling
// sequence, when it has a task runner, should the first attempt fail).
// `histogram_suffix`, when not empty, is appended with a "." to the names of
// the failure histograms.
[[nodiscard]] bool WriteFileAtomically(
    const FilePath& path,
    StringPiece data,
    StringPiece histogram_suffix = StringPiece());

namespace internal {

// Deletes the temporary file a failed write left at `tmp_file_path`,
// closing `tmp_file` (when it is still open) afterwards. `attempt` counts
// from 0; a failed delete is tried again 250 ms later on the calling
// sequence's runner, up to 8 attempts in all, and not at all without a
// runner. Every outcome but a first-time success is recorded in the
// failure histograms.
void DeleteTmpFileWithRetry(File tmp_file,
                            const FilePath& tmp_file_path,
                            const std::string& histogram_suffix,
                            int attempt);

}  // namespace internal

class ImportantFileWriter {
 public:
  // The largest data WriteNow accepts.
  static constexpr size_t kMaxWriteSize = 2147483647;

  // What an owner implements to produce the data of a scheduled write.
  class DataSerializer {
   public:
    // Fills `data` with the file's new contents; false skips the write.
    virtual bool SerializeToString(std::string* data) = 0;

   protected:
    virtual ~DataSerializer() = default;
  };

  // Writes into `path` on `task_runner`, a sequence for file work. A null
  // `histogram_suffix` counts as empty.
  ImportantFileWriter(const FilePath& path,
                      scoped_refptr<SequencedTaskRunner> task_runner,
                      const char* histogram_suffix = nullptr);
  ImportantFileWriter(const FilePath& path,
                      scoped_refptr<SequencedTaskRunner> task_runner,
                      TimeDelta interval,
                      const char* histogram_suffix = nullptr);
  ImportantFileWriter(const ImportantFileWriter&) = delete;
  ImportantFileWriter& operator=(const ImportantFileWriter&) = delete;

  // Abandons a scheduled write without writing (an owner that wants it
  // calls DoScheduledWrite first); a write already handed to the task
  // runner still happens.
  ~ImportantFileWriter();

  // Whether a scheduled write waits for its commit interval.
  bool HasPendingWrite() const;

  // Writes the serializer's data one commit interval after the first of a
  // burst of calls; later calls in the interval only replace the
  // serializer, which must live until the write or ClearPendingWrite.
  void ScheduleWrite(DataSerializer* serializer);

  // Writes the scheduled serializer's data now. Only while
  // HasPendingWrite().
  void DoScheduledWrite();

  // Hands `data` to the task runner for an atomic write (or writes it on
  // this thread when the runner refuses the task), and cancels a scheduled
  // write. Data of 2^31 bytes or more is not written; the after-write
  // callback hears false.
  void WriteNow(std::unique_ptr<std::string> data);

  // For the next write only: `before_write` runs on the task runner's
  // sequence just before it, `after_write` just after with its result.
  // Either may be null. Replaces an earlier registration.
  void RegisterOnNextWriteCallbacks(OnceClosure before_write,
                                    OnceCallback<void(bool)> after_write);

  // Cancels a scheduled write.
  void ClearPendingWrite();

  // Schedules with `timer` from now on instead of the writer's own. Not
  // owned: it must outlive the writer or be replaced first.
  void SetTimer(OneShotTimer* timer);

 private:
  friend class ImportantFileWriterTest;

  OneShotTimer& timer() { return timer_override_ ? *timer_override_ : timer_; }
  const OneShotTimer& timer() const {
    return timer_override_ ? *timer_override_ : timer_;
  }

  // Taken by the next write; both null until registered.
  OnceClosure before_next_write_callback_;
  OnceCallback<void(bool)> after_next_write_callback_;

  const FilePath path_;
  const scoped_refptr<SequencedTaskRunner> task_runner_;
  OneShotTimer timer_;
  OneShotTimer* timer_override_ = nullptr;
  // The owner's serializer while a write is scheduled, else null.
  DataSerializer* serializer_ = nullptr;
  const TimeDelta commit_interval_;
  const std::string histogram_suffix_;
  // Longer data is refused: the write path counts in int. Lowered only by
  // tests, which need not build a 2 GiB string.
  size_t max_write_size_ = kMaxWriteSize;
};

}  // namespace base

#endif  // BASE_FILES_IMPORTANT_FILE_WRITER_H_
