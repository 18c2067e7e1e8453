# The build settings every Melodex target takes, as one INTERFACE target:
# warnings, -Werror and the sanitizers. The program's build and the fuzz build
# (fuzz/CMakeLists.txt) both use it.
option(MELODEX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(MELODEX_WERROR "Treat warnings as errors" OFF)
option(MELODEX_FUZZ "Instrument for libFuzzer (clang), with both sanitizers" OFF)

if(NOT TARGET melodex_build_settings)
    add_library(melodex_build_settings INTERFACE)
    target_compile_options(melodex_build_settings INTERFACE -Wall -Wextra)
    if(MELODEX_WERROR)
        target_compile_options(melodex_build_settings INTERFACE -Werror)
    endif()
    if(MELODEX_SANITIZE OR MELODEX_FUZZ)
        set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=undefined)
        target_compile_options(melodex_build_settings INTERFACE ${sanitizers}
                               -fno-omit-frame-pointer)
        target_link_options(melodex_build_settings INTERFACE ${sanitizers})
    endif()
    if(MELODEX_FUZZ)
        target_compile_options(melodex_build_settings INTERFACE -fsanitize=fuzzer-no-link)
    endif()
endif()
