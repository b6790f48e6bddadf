// Application Services, as far as the system uses it: the Process
// Manager's process information.
//
// A process is known by its id; its signature is 'lgnw' for the login
// window (the process named "loginwindow"), the main bundle's creator code
// for this process, and '????' for others; its launcher is its parent.
#ifndef COMPAT_APPLICATIONSERVICES_APPLICATIONSERVICES_H_
#define COMPAT_APPLICATIONSERVICES_APPLICATIONSERVICES_H_

#include <CoreServices/CoreServices.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ProcessSerialNumber {
  UInt32 highLongOfPSN;
  UInt32 lowLongOfPSN;
};
typedef struct ProcessSerialNumber ProcessSerialNumber;

// lowLongOfPSN values with a zero high word.
enum {
  kNoProcess = 0,
  kSystemProcess = 1,
  kCurrentProcess = 2,
};

enum {
  procNotFound = -600,
};

struct ProcessInfoRec {
  UInt32 processInfoLength;    // Set to sizeof(ProcessInfoRec) by the caller.
  unsigned char* processName;  // Null, or room for a Pascal string of 31.
  ProcessSerialNumber processNumber;
  UInt32 processType;
  OSType processSignature;
  UInt32 processMode;
  void* processLocation;
  UInt32 processSize;
  UInt32 processFreeMem;
  ProcessSerialNumber processLauncher;
  UInt32 processLaunchDate;
  UInt32 processActiveTime;
  void* processAppRef;  // Not filled.
};
typedef struct ProcessInfoRec ProcessInfoRec;

OSErr GetCurrentProcess(ProcessSerialNumber* psn);
// noErr, paramErr for a record that is too short, procNotFound for a
// process that does not exist.
OSErr GetProcessInformation(const ProcessSerialNumber* psn,
                            ProcessInfoRec* info);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_APPLICATIONSERVICES_APPLICATIONSERVICES_H_
