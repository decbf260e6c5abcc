# Flags for everything this project compiles (library, tests, tools).
add_compile_options(-Wall -Wextra)

if(TANDU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
if(TANDU_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(TANDU_FUZZ)
  # Instrument the library for coverage; the fuzz targets add the driver.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
