# The GNU as / objdump oracle: `ctest -L asm-oracle`.
set(test_label asm-oracle)
