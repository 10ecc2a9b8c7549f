/* The C entry points of the loadable library (libvantiquery.so).
 *
 * They play the roles of the four standard entry points of an in-process component
 * server: register the eight classes into a host's registry, unregister them, hand out
 * a class factory by class id, and say whether the library can be unloaded.
 *
 * Objects made by a factory are vantiquery::Component objects (src/frame/component.h);
 * a C++ host built with this library's headers calls them through that interface.
 * Thread-safety: every entry point may be called from any thread. */

#ifndef VANTIQUERY_SRC_EXPORTS_H_
#define VANTIQUERY_SRC_EXPORTS_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes, with the values of the platform's standard ones. */
#define VANTIQUERY_OK 0
#define VANTIQUERY_FALSE 1
#define VANTIQUERY_CLASS_NOT_AVAILABLE ((int32_t)0x80040111)
#define VANTIQUERY_INVALID_ARGUMENT ((int32_t)0x80070057)
#define VANTIQUERY_REGISTRATION_FAILED ((int32_t)0x80040201)

/* A host's class registry. Each callback returns 0 on success. */
/* NOLINTNEXTLINE(modernize-use-using): a C header */
typedef struct VantiqueryRegistrar {
  void* context;
  int32_t (*add_class)(void* context, const char* prog_id, const char* class_id,
                       const char* threading_model);
  int32_t (*remove_class)(void* context, const char* prog_id, const char* class_id);
} VantiqueryRegistrar;

/* Makes objects of one class. */
/* NOLINTNEXTLINE(modernize-use-using): a C header */
typedef struct VantiqueryClassFactory {
  const char* prog_id;
  const char* class_id;
  /* A new object (a vantiquery::Component*), or NULL when it cannot be made. */
  void* (*create_instance)(void);
  /* Releases an object made by create_instance. */
  void (*release_instance)(void* object);
} VantiqueryClassFactory;

/* Adds the eight classes (ProgID, class id, "Apartment"). Stops at the first refusal. */
int32_t VantiqueryRegisterServer(const VantiqueryRegistrar* registrar);
/* Removes the eight classes; every class is attempted. */
int32_t VantiqueryUnregisterServer(const VantiqueryRegistrar* registrar);
/* The factory of a class id ("{...}", case ignored), or VANTIQUERY_CLASS_NOT_AVAILABLE. */
int32_t VantiqueryGetClassObject(const char* class_id, const VantiqueryClassFactory** factory);
/* VANTIQUERY_OK when no object of the library is alive, VANTIQUERY_FALSE otherwise. */
int32_t VantiqueryCanUnloadNow(void);

#ifdef __cplusplus
}
#endif

#endif /* VANTIQUERY_SRC_EXPORTS_H_ */
