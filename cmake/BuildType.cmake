# A single-configuration build without a build type would compile without
# optimisation; builds that name none get Release. Multi-configuration generators
# pick the configuration at build time and are left alone.
get_property(_brevio_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(NOT _brevio_multi_config AND NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING
      "Build type: Debug, Release, RelWithDebInfo or MinSizeRel" FORCE)
  message(STATUS "No build type given: building Release")
endif()
