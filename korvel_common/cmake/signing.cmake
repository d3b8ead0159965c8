# The key text the framework and the signer program both hold (15 letters and
# digits); the signer jar is built from the same setting in platform/signer.
set(KORVEL_SIGNER_KEY_TEXT "Kv5qT8mZr2Lx9Wb" CACHE STRING "Key text shared with kvsigner.jar")
string(LENGTH "${KORVEL_SIGNER_KEY_TEXT}" _kv_key_length)
if(NOT _kv_key_length EQUAL 15 OR NOT KORVEL_SIGNER_KEY_TEXT MATCHES "^[A-Za-z0-9]+$")
  message(FATAL_ERROR "KORVEL_SIGNER_KEY_TEXT must be 15 letters and digits")
endif()
target_compile_definitions(korvel_common_objects PRIVATE KORVEL_SIGNER_KEY_TEXT="${KORVEL_SIGNER_KEY_TEXT}")
