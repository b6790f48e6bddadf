#include "base/files/important_file_writer.h"

#include <algorithm>
#include <utility>

#include "base/bind.h"
#include "base/files/file.h"
#include "base/files/file_util.h"
#include "base/location.h"
#include "base/metrics/histogram_functions.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"

namespace base {

namespace {

constexpr TimeDelta kDefaultCommitInterval = TimeDelta::FromSeconds(10);

// Larger writes are split: a single write call takes an int count, and
// smaller calls keep each blocking step short.
constexpr size_t kMaxWriteChunk = 8 * 1024 * 1024;

// A failed delete of the temporary file is retried this many times in all,
// this far apart.
constexpr int kDeleteAttempts = 8;
constexpr TimeDelta kDeleteRetryDelay = TimeDelta::FromMilliseconds(250);

// Where the write through the temporary file failed; the values are
// recorded, so they never change. 1 and 2 are retired.
enum TempFileFailure {
  FAILED_CREATING = 0,
  FAILED_WRITING = 3,
  FAILED_RENAMING = 4,
  FAILED_FLUSHING = 5,
  TEMP_FILE_FAILURE_MAX = 6,
};

// Negated File::Error values run from 0 to 16.
constexpr int kFileErrorMax = 17;

void RecordHistogram(StringPiece name,
                     StringPiece suffix,
                     int sample,
                     int exclusive_max) {
  std::string full_name = "ImportantFile.";
  full_name.append(name.data(), name.size());
  if (!suffix.empty()) {
    full_name.push_back('.');
    full_name.append(suffix.data(), suffix.size());
  }
  ZidHistogramExactLinear(full_name, sample, exclusive_max);
}

void RecordTempFileFailure(StringPiece suffix, TempFileFailure failure) {
  RecordHistogram("TempFileFailures", suffix, failure, TEMP_FILE_FAILURE_MAX);
}

void RecordFileError(StringPiece name, StringPiece suffix, File::Error error) {
  RecordHistogram(name, suffix, -error, kFileErrorMax);
}

// The rename becomes durable only once the directory entry it changed is:
// until then a power loss may bring back the old file. Best effort: the new
// contents are already in place, and some file systems refuse to
// synchronise a directory.
void FlushDirectory(const FilePath& directory_path) {
  File directory(directory_path, File::FLAG_OPEN | File::FLAG_READ);
  if (directory.IsValid())
    directory.Flush();
}

bool WriteFileAtomicallyImpl(const FilePath& path,
                             const char* data,
                             size_t size,
                             StringPiece histogram_suffix) {
  const std::string suffix(histogram_suffix.data(), histogram_suffix.size());
  const FilePath directory = path.DirName();

  // Beside the target, so that the rename stays within one file system.
  FilePath tmp_file_path;
  File tmp_file = CreateAndOpenTemporaryFileInDir(directory, &tmp_file_path);
  if (!tmp_file.IsValid()) {
    RecordFileError("FileCreateError", suffix, tmp_file.error_details());
    RecordTempFileFailure(suffix, FAILED_CREATING);
    return false;
  }

  for (size_t offset = 0; offset < size; offset += kMaxWriteChunk) {
    const int chunk = static_cast<int>(std::min(size - offset, kMaxWriteChunk));
    if (tmp_file.WriteAtCurrentPos(data + offset, chunk) != chunk) {
      RecordFileError("FileWriteError", suffix, File::GetLastFileError());
      RecordTempFileFailure(suffix, FAILED_WRITING);
      internal::DeleteTmpFileWithRetry(std::move(tmp_file), tmp_file_path,
                                       suffix, 0);
      return false;
    }
  }

  if (!tmp_file.Flush()) {
    RecordTempFileFailure(suffix, FAILED_FLUSHING);
    internal::DeleteTmpFileWithRetry(std::move(tmp_file), tmp_file_path, suffix,
                                     0);
    return false;
  }

  tmp_file.Close();
  File::Error replace_error = File::FILE_OK;
  if (!ReplaceFile(tmp_file_path, path, &replace_error)) {
    RecordFileError("FileRenameError", suffix, replace_error);
    RecordTempFileFailure(suffix, FAILED_RENAMING);
    internal::DeleteTmpFileWithRetry(File(), tmp_file_path, suffix, 0);
    return false;
  }

  FlushDirectory(directory);
  return true;
}

// The posted write: it owns everything it uses, so the writer may be gone.
void WriteScopedStringToFileAtomically(const FilePath& path,
                                       std::unique_ptr<std::string> data,
                                       OnceClosure before_write,
                                       OnceCallback<void(bool)> after_write,
                                       const std::string& histogram_suffix) {
  if (before_write)
    std::move(before_write).Run();
  const bool result = WriteFileAtomically(path, *data, histogram_suffix);
  if (after_write)
    std::move(after_write).Run(result);
}

// Posts `task`, or runs it here when the runner refuses it, so that the work
// (and the report of its result) is never lost. The caller's copy stays
// with the caller: a refused post destroys only the runner's.
void PostOrRunHere(SequencedTaskRunner* task_runner,
                   const Location& from_here,
                   const RepeatingClosure& task) {
  if (!task_runner->PostTask(from_here, task))
    task.Run();
}

}  // namespace

namespace internal {

// Removes the temporary file left by a failed write. A delete can fail for
// a while (another process holding the file, for instance), so failures are
// retried later on the calling sequence, when it has a runner. The open
// file, if any, is closed when this attempt returns.
void DeleteTmpFileWithRetry(File tmp_file,
                            const FilePath& tmp_file_path,
                            const std::string& histogram_suffix,
                            int attempt) {
  if (DeleteFile(tmp_file_path)) {
    if (attempt != 0) {
      RecordHistogram("FileDeleteRetrySuccessCount", histogram_suffix, attempt,
                      kDeleteAttempts);
    }
    return;
  }

  const File::Error error = File::GetLastFileError();
  if (attempt >= kDeleteAttempts - 1) {
    RecordFileError("FileDeleteRetryExceededError", histogram_suffix, error);
    return;
  }

  if (SequencedTaskRunnerHandle::IsSet() &&
      SequencedTaskRunnerHandle::Get()->PostDelayedTask(
          FROM_HERE,
          BindOnce(&DeleteTmpFileWithRetry, File(), tmp_file_path,
                   histogram_suffix, attempt + 1),
          kDeleteRetryDelay)) {
    return;
  }
  RecordFileError("FileDeleteNoRetryError", histogram_suffix, error);
}

}  // namespace internal

bool WriteFileAtomically(const FilePath& path,
                         StringPiece data,
                         StringPiece histogram_suffix) {
  return WriteFileAtomicallyImpl(path, data.data(), data.size(),
                                 histogram_suffix);
}

ImportantFileWriter::ImportantFileWriter(
    const FilePath& path,
    scoped_refptr<SequencedTaskRunner> task_runner,
    const char* histogram_suffix)
    : ImportantFileWriter(path,
                          std::move(task_runner),
                          kDefaultCommitInterval,
                          histogram_suffix) {}

ImportantFileWriter::ImportantFileWriter(
    const FilePath& path,
    scoped_refptr<SequencedTaskRunner> task_runner,
    TimeDelta interval,
    const char* histogram_suffix)
    : path_(path),
      task_runner_(std::move(task_runner)),
      commit_interval_(interval),
      histogram_suffix_(histogram_suffix ? histogram_suffix : "") {}

ImportantFileWriter::~ImportantFileWriter() {
  // An injected timer outlives the writer: its pending task must not call
  // back into a destroyed writer.
  ClearPendingWrite();
}

bool ImportantFileWriter::HasPendingWrite() const {
  return timer().IsRunning();
}

void ImportantFileWriter::ScheduleWrite(DataSerializer* serializer) {
  serializer_ = serializer;
  if (!timer().IsRunning()) {
    timer().Start(
        FROM_HERE, commit_interval_,
        BindOnce(&ImportantFileWriter::DoScheduledWrite, Unretained(this)));
  }
}

void ImportantFileWriter::DoScheduledWrite() {
  if (serializer_) {
    auto data = std::make_unique<std::string>();
    if (serializer_->SerializeToString(data.get()))
      WriteNow(std::move(data));
  }
  ClearPendingWrite();
}

void ImportantFileWriter::WriteNow(std::unique_ptr<std::string> data) {
  if (data->size() > max_write_size_) {
    // Nothing is written, and the owner hears so where it hears every
    // result. A scheduled write stays scheduled.
    before_next_write_callback_.Reset();
    if (after_next_write_callback_) {
      PostOrRunHere(task_runner_.get(), FROM_HERE,
                    BindRepeating(
                        [](OnceCallback<void(bool)> after_write) {
                          std::move(after_write).Run(false);
                        },
                        Passed(std::move(after_next_write_callback_))));
    }
    return;
  }

  PostOrRunHere(task_runner_.get(), FROM_HERE,
                BindRepeating(&WriteScopedStringToFileAtomically, path_,
                              Passed(std::move(data)),
                              Passed(std::move(before_next_write_callback_)),
                              Passed(std::move(after_next_write_callback_)),
                              histogram_suffix_));
  ClearPendingWrite();
}

void ImportantFileWriter::RegisterOnNextWriteCallbacks(
    OnceClosure before_write,
    OnceCallback<void(bool)> after_write) {
  before_next_write_callback_ = std::move(before_write);
  after_next_write_callback_ = std::move(after_write);
}

void ImportantFileWriter::ClearPendingWrite() {
  timer().Stop();
  serializer_ = nullptr;
}

void ImportantFileWriter::SetTimer(OneShotTimer* timer) {
  timer_override_ = timer;
}

}  // namespace base
