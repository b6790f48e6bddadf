// Operations on the rights of a task's port name space.
#ifndef COMPAT_MACH_MACH_PORT_H_
#define COMPAT_MACH_MACH_PORT_H_

#include <mach/message.h>
#include <mach/port.h>

#ifdef __cplusplus
extern "C" {
#endif

// A new name holding a receive right, a port set or a dead name.
kern_return_t mach_port_allocate(ipc_space_t task,
                                 mach_port_right_t right,
                                 mach_port_name_t* name);

// A new receive right with the given options (MPO_QLIMIT,
// MPO_INSERT_SEND_RIGHT). On failure `*name` is MACH_PORT_NULL.
kern_return_t mach_port_construct(ipc_space_t task,
                                  mach_port_options_ptr_t options,
                                  mach_port_context_t context,
                                  mach_port_name_t* name);

// Drops one user reference of the send right, send-once right or dead
// name that `name` holds.
kern_return_t mach_port_deallocate(ipc_space_t task, mach_port_name_t name);

// Adds `delta` user references of the given right kind; a receive right, a
// send-once right and a port set hold at most one.
kern_return_t mach_port_mod_refs(ipc_space_t task,
                                 mach_port_name_t name,
                                 mach_port_right_t right,
                                 mach_port_delta_t delta);

// The user references `name` holds of one right kind (0 when none).
kern_return_t mach_port_get_refs(ipc_space_t task,
                                 mach_port_name_t name,
                                 mach_port_right_t right,
                                 mach_port_urefs_t* refs);

// Gives `name` a right made from, or copied from, the right `poly` names
// with disposition `poly_poly` (MACH_MSG_TYPE_MAKE_SEND from a receive
// right, MACH_MSG_TYPE_COPY_SEND from a send right). A task names all its
// send rights to one port with one name, so `name` must equal `poly`.
kern_return_t mach_port_insert_right(ipc_space_t task,
                                     mach_port_name_t name,
                                     mach_port_t poly,
                                     mach_msg_type_name_t poly_poly);

// Adds the receive right `member` to the port set `pset`, or removes it.
kern_return_t mach_port_insert_member(ipc_space_t task,
                                      mach_port_name_t member,
                                      mach_port_name_t pset);
kern_return_t mach_port_extract_member(ipc_space_t task,
                                       mach_port_name_t member,
                                       mach_port_name_t pset);

// Describes the first queued message of a receive right without taking it
// (or the one with sequence number `*seqno` when that is not 0); the
// trailer is written as a receive of `trailer_type` would. KERN_FAILURE
// when the queue is empty.
kern_return_t mach_port_peek(ipc_space_t task,
                             mach_port_name_t name,
                             mach_msg_trailer_type_t trailer_type,
                             mach_port_seqno_t* seqno,
                             mach_msg_size_t* msg_size,
                             mach_msg_id_t* msg_id,
                             mach_msg_trailer_info_t trailer_info,
                             mach_msg_type_number_t* trailer_info_size);

#ifdef __cplusplus
}
#endif

#endif  // COMPAT_MACH_MACH_PORT_H_
