# cmake -DFROM=<folder> -DTO=<folder> -P CopyMissing.cmake
# Copies each file under FROM (sub-folders too) to the same place under TO
# where TO has nothing of that name: what the user edited, added or put
# there stays as it is, and a file or folder they deleted comes back.
if(NOT DEFINED FROM OR NOT DEFINED TO)
  message(FATAL_ERROR "CopyMissing: FROM and TO are needed")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${FROM}" "${FROM}/*")
foreach(file IN LISTS files)
  set(target "${TO}/${file}")
  # A link of the user's own stays, even one that leads nowhere.
  if(EXISTS "${target}" OR IS_SYMLINK "${target}")
    continue()
  endif()
  get_filename_component(folder "${target}" DIRECTORY)
  if(EXISTS "${folder}" AND NOT IS_DIRECTORY "${folder}")
    message(WARNING "CopyMissing: ${folder} is not a folder; ${file} not copied")
    continue()
  endif()
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${FROM}/${file}" "${target}")
endforeach()
