// The payload tool's entry point: run in the directory to fingerprint, with
// no arguments. Exits 0 when "payload.json" was written in full, 1 otherwise.
#include "base/at_exit.h"
#include "base/files/file_path.h"
#include "content/rx/tools/payload.h"

int main(int argc, char** argv) {
  base::AtExitManager exit_manager;
  const base::FilePath output_path("payload.json");
  const base::FilePath directory(".");
  return rx::CreatePayload(output_path, directory) ? 0 : 1;
}
