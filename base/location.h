// Location: where a task, callback, blocking call or trace scope was created.
//
// A small value copied into every posted task and printed by diagnostics. It
// holds the creating site's function name, source file name, line and program
// counter; the texts are static and never copied or freed.
//
//   task_runner->PostTask(FROM_HERE, std::move(task));
#ifndef BASE_LOCATION_H_
#define BASE_LOCATION_H_

#include <string>

namespace base {

class Location {
 public:
  // An unknown site: no names, line -1, no program counter.
  Location() = default;
  Location(const Location& other) = default;
  Location& operator=(const Location& other) = default;

  // A site known only by its file and code address; it prints as its
  // program counter.
  Location(const char* file_name, const void* program_counter);
  Location(const char* function_name,
           const char* file_name,
           int line_number,
           const void* program_counter);

  // The full form, with the program counter taken from the return address of
  // this call: an address inside the calling site. Use FROM_HERE.
  static Location CreateFromHere(const char* function_name,
                                 const char* file_name,
                                 int line_number);

  // Null when not given.
  const char* function_name() const { return function_name_; }
  const char* file_name() const { return file_name_; }
  // -1 when not given.
  int line_number() const { return line_number_; }
  const void* program_counter() const { return program_counter_; }

  // "function@file:line", or "pc:" and the program counter when either name
  // is missing.
  std::string ToString() const;

 private:
  const char* function_name_ = nullptr;
  const char* file_name_ = nullptr;
  int line_number_ = -1;
  const void* program_counter_ = nullptr;
};

// The return address of this call, an address inside the caller, for records
// that want only a code address. A caller that returns the value directly
// (`return GetProgramCounter();`) may be compiled as a tail call and then
// reports its own caller's address.
const void* GetProgramCounter();

}  // namespace base

#define FROM_HERE ::base::Location::CreateFromHere(__func__, __FILE__, __LINE__)

#endif  // BASE_LOCATION_H_
