# An origin setting is a scheme, "://" and a host with an optional port:
# no path, no trailing slash, no user information.
function(ostrel_validate_origin var)
  set(value "${${var}}")
  if(NOT value MATCHES "^(https?)://([a-z0-9.-]+|\\[[0-9a-f:.]+\\])(:[0-9]+)?$")
    message(FATAL_ERROR
      "${var} must be an origin such as https://example.com or http://127.0.0.1:47801 "
      "(lower-case scheme and host, no path, no trailing slash); got '${value}'")
  endif()
endfunction()
