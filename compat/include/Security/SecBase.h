// The Security framework's object types, as far as the system tells them
// apart by type.
#ifndef COMPAT_SECURITY_SECBASE_H_
#define COMPAT_SECURITY_SECBASE_H_

#include <CoreFoundation/CFBase.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OpaqueSecACLRef* SecACLRef;
typedef struct __SecCertificate* SecCertificateRef;
typedef struct __SecKey* SecKeyRef;
typedef struct __SecPolicy* SecPolicyRef;
typedef struct OpaqueSecTrustedApplicationRef* SecTrustedApplicationRef;

CFTypeID SecACLGetTypeID(void);
CFTypeID SecCertificateGetTypeID(void);
CFTypeID SecKeyGetTypeID(void);
CFTypeID SecPolicyGetTypeID(void);
CFTypeID SecTrustedApplicationGetTypeID(void);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_SECURITY_SECBASE_H_
