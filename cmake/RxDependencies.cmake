# Third-party libraries, all from Debian packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# BoringSSL from android-libboringssl-dev. Linked by full path so that the
# system OpenSSL, whose headers and libraries sit in the default search
# paths, can never be picked up instead.
set(RX_BORINGSSL_INCLUDE_DIR /usr/include/android)
set(RX_BORINGSSL_LIB_DIR /usr/lib/x86_64-linux-gnu/android)
if(NOT EXISTS ${RX_BORINGSSL_INCLUDE_DIR}/openssl/base.h OR
   NOT EXISTS ${RX_BORINGSSL_LIB_DIR}/libcrypto.so.0)
  message(FATAL_ERROR "BoringSSL not found: run scripts/install-deps.sh")
endif()
add_library(boringssl_crypto SHARED IMPORTED GLOBAL)
set_target_properties(boringssl_crypto PROPERTIES
  IMPORTED_LOCATION ${RX_BORINGSSL_LIB_DIR}/libcrypto.so.0
  IMPORTED_NO_SONAME OFF)
# BEFORE + SYSTEM: searched ahead of /usr/include, where OpenSSL's headers live.
target_include_directories(boringssl_crypto SYSTEM BEFORE INTERFACE ${RX_BORINGSSL_INCLUDE_DIR})
set(CMAKE_BUILD_RPATH ${RX_BORINGSSL_LIB_DIR})
set(CMAKE_INSTALL_RPATH ${RX_BORINGSSL_LIB_DIR})

pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(NSPR REQUIRED IMPORTED_TARGET nspr)
find_library(RX_DOUBLE_CONVERSION_LIB double-conversion REQUIRED)
add_library(double_conversion UNKNOWN IMPORTED GLOBAL)
set_target_properties(double_conversion PROPERTIES IMPORTED_LOCATION ${RX_DOUBLE_CONVERSION_LIB})

find_package(GTest REQUIRED)
if(RX_BENCH)
  find_package(benchmark REQUIRED)
endif()
