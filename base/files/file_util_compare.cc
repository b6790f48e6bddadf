// Comparing the contents of two files, byte for byte or line by line.

#include "base/files/file_util.h"

#include <fstream>
#include <string>

namespace base {

bool ContentsEqual(const FilePath& filename1, const FilePath& filename2) {
  std::ifstream file1(filename1.value().c_str(),
                      std::ios::in | std::ios::binary);
  std::ifstream file2(filename2.value().c_str(),
                      std::ios::in | std::ios::binary);
  // Even two missing files are not equal: there is nothing to compare.
  if (!file1.is_open() || !file2.is_open())
    return false;

  constexpr std::streamsize kBufferSize = 2056;
  char buffer1[kBufferSize], buffer2[kBufferSize];
  do {
    file1.read(buffer1, kBufferSize);
    file2.read(buffer2, kBufferSize);
    // A read error (a directory opens, but cannot be read) never reaches the
    // end of the file: comparing on would go round for ever.
    if (file1.bad() || file2.bad() || file1.eof() != file2.eof() ||
        file1.gcount() != file2.gcount() ||
        std::char_traits<char>::compare(
            buffer1, buffer2, static_cast<size_t>(file1.gcount())) != 0) {
      return false;
    }
  } while (!file1.eof() || !file2.eof());
  return true;
}

bool TextContentsEqual(const FilePath& filename1, const FilePath& filename2) {
  std::ifstream file1(filename1.value().c_str(), std::ios::in);
  std::ifstream file2(filename2.value().c_str(), std::ios::in);
  if (!file1.is_open() || !file2.is_open())
    return false;

  do {
    std::string line1, line2;
    getline(file1, line1);
    getline(file2, line2);
    // Reaching the end on one side only, or a read error on either.
    if (file1.eof() != file2.eof() || file1.bad() || file2.bad())
      return false;

    line1.erase(line1.find_last_not_of("\r\n") + 1);
    line2.erase(line2.find_last_not_of("\r\n") + 1);
    if (line1 != line2)
      return false;
  } while (!file1.eof() || !file2.eof());
  return true;
}

}  // namespace base
