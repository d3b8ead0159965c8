# The localisation database beside the modules, made from the SQL source in
# the repository so that a fresh checkout runs with its languages in place.
find_program(KORVEL_SQLITE3_PROGRAM sqlite3)
set(KORVEL_LOCALISATION_SQL ${CMAKE_CURRENT_SOURCE_DIR}/data/localisation.sql)
set(KORVEL_LOCALISATION_DB ${CMAKE_BINARY_DIR}/bin/loc.db)

if(KORVEL_SQLITE3_PROGRAM)
  # Built under a temporary name and renamed, so a failed run leaves no half database.
  add_custom_command(
    OUTPUT ${KORVEL_LOCALISATION_DB}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin
    COMMAND ${CMAKE_COMMAND} -E rm -f ${KORVEL_LOCALISATION_DB}.new
    COMMAND ${KORVEL_SQLITE3_PROGRAM} -bail ${KORVEL_LOCALISATION_DB}.new ".read ${KORVEL_LOCALISATION_SQL}"
    COMMAND ${CMAKE_COMMAND} -E rename ${KORVEL_LOCALISATION_DB}.new ${KORVEL_LOCALISATION_DB}
    DEPENDS ${KORVEL_LOCALISATION_SQL}
    COMMENT "Localisation database bin/loc.db"
    VERBATIM)
  add_custom_target(korvel_localisation_db ALL DEPENDS ${KORVEL_LOCALISATION_DB})
  add_dependencies(Korvel_Common korvel_localisation_db)
  add_dependencies(Korvel_Common_Common korvel_localisation_db)
else()
  message(WARNING "sqlite3 not found (scripts/install-deps installs it): no localisation database is built; "
                  "the modules then create an empty one and show every text by its key")
endif()
