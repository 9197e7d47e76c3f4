# Fails when a message tarnel-cli can show has no Japanese translation: every Tr/TrN text in
# cli/*.cpp and every engine message the program shows must be in the built catalogue.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DFACTS=<message_facts> -DMERGED_PO=... -P check_catalogue.cmake
find_program(XGETTEXT xgettext REQUIRED)
find_program(MSGCAT msgcat REQUIRED)
find_program(MSGCMP msgcmp REQUIRED)
file(MAKE_DIRECTORY "${WORK_DIR}")
file(GLOB sources "${SOURCE_DIR}/cli/*.cpp")
execute_process(COMMAND ${XGETTEXT} --from-code=UTF-8 --keyword=Tr --keyword=TrN:1,2 -o "${WORK_DIR}/cli.pot" ${sources}
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${FACTS}" pot "${WORK_DIR}/engine.pot" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${MSGCAT} --use-first -o "${WORK_DIR}/all.pot" "${WORK_DIR}/cli.pot" "${WORK_DIR}/engine.pot"
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${MSGCMP} "${MERGED_PO}" "${WORK_DIR}/all.pot" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the Japanese catalogue (cli/po/ja.po) lacks the messages listed above")
endif()
