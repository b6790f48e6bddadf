// Environment: reads the variables of an environment. The file utilities
// take one where they need a variable ("PATH" for ExecutableExistsInPath),
// so that callers and tests decide where the values come from.
//
//   std::string path;
//   if (env->GetVariable("PATH", &path))
//     ...
#ifndef BASE_ENVIRONMENT_H_
#define BASE_ENVIRONMENT_H_

#include <string>

#include "base/strings/string_piece.h"

namespace base {

class Environment {
 public:
  virtual ~Environment() = default;

  // Whether the variable is set; its value then goes to `result` (which may
  // be null).
  virtual bool GetVariable(StringPiece variable_name, std::string* result) = 0;
};

}  // namespace base

#endif  // BASE_ENVIRONMENT_H_
