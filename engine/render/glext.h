// The GL headers and the extension entry points setupgl fetches through
// SDL_GL_GetProcAddress. A group's pointers stay null unless its extension is
// present; the capability flags in render.h say which groups are there. The
// macros let drawing code call the pointers by the extension's own names.
#ifndef MORVELT_GLEXT_H
#define MORVELT_GLEXT_H

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#define MORVELT_GLPOINTERS(apply) \
    apply(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB) \
    apply(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB) \
    apply(PFNGLMULTITEXCOORD2FARBPROC, glMultiTexCoord2fARB) \
    apply(PFNGLGENBUFFERSARBPROC, glGenBuffersARB) \
    apply(PFNGLBINDBUFFERARBPROC, glBindBufferARB) \
    apply(PFNGLBUFFERDATAARBPROC, glBufferDataARB) \
    apply(PFNGLDELETEBUFFERSARBPROC, glDeleteBuffersARB) \
    apply(PFNGLGENPROGRAMSARBPROC, glGenProgramsARB) \
    apply(PFNGLBINDPROGRAMARBPROC, glBindProgramARB) \
    apply(PFNGLPROGRAMSTRINGARBPROC, glProgramStringARB) \
    apply(PFNGLPROGRAMENVPARAMETER4FARBPROC, glProgramEnvParameter4fARB) \
    apply(PFNGLPROGRAMENVPARAMETER4FVARBPROC, glProgramEnvParameter4fvARB) \
    apply(PFNGLGETQUERYIVARBPROC, glGetQueryivARB) \
    apply(PFNGLGENQUERIESARBPROC, glGenQueriesARB) \
    apply(PFNGLDELETEQUERIESARBPROC, glDeleteQueriesARB) \
    apply(PFNGLBEGINQUERYARBPROC, glBeginQueryARB) \
    apply(PFNGLENDQUERYARBPROC, glEndQueryARB) \
    apply(PFNGLGETQUERYOBJECTIVARBPROC, glGetQueryObjectivARB) \
    apply(PFNGLGETQUERYOBJECTUIVARBPROC, glGetQueryObjectuivARB) \
    apply(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT) \
    apply(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT) \
    apply(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT) \
    apply(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT) \
    apply(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT) \
    apply(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT) \
    apply(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT) \
    apply(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT) \
    apply(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT) \
    apply(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT)

// Each pointer is the variable name_ (the GL library exports the plain names
// itself); the macro below maps the plain name onto it.
#define MORVELT_DECLAREGLPOINTER(type, name) extern type name##_;
MORVELT_GLPOINTERS(MORVELT_DECLAREGLPOINTER)
#undef MORVELT_DECLAREGLPOINTER

#define glActiveTextureARB glActiveTextureARB_
#define glClientActiveTextureARB glClientActiveTextureARB_
#define glMultiTexCoord2fARB glMultiTexCoord2fARB_
#define glGenBuffersARB glGenBuffersARB_
#define glBindBufferARB glBindBufferARB_
#define glBufferDataARB glBufferDataARB_
#define glDeleteBuffersARB glDeleteBuffersARB_
#define glGenProgramsARB glGenProgramsARB_
#define glBindProgramARB glBindProgramARB_
#define glProgramStringARB glProgramStringARB_
#define glProgramEnvParameter4fARB glProgramEnvParameter4fARB_
#define glProgramEnvParameter4fvARB glProgramEnvParameter4fvARB_
#define glGetQueryivARB glGetQueryivARB_
#define glGenQueriesARB glGenQueriesARB_
#define glDeleteQueriesARB glDeleteQueriesARB_
#define glBeginQueryARB glBeginQueryARB_
#define glEndQueryARB glEndQueryARB_
#define glGetQueryObjectivARB glGetQueryObjectivARB_
#define glGetQueryObjectuivARB glGetQueryObjectuivARB_
#define glBindRenderbufferEXT glBindRenderbufferEXT_
#define glDeleteRenderbuffersEXT glDeleteRenderbuffersEXT_
#define glGenRenderbuffersEXT glGenRenderbuffersEXT_
#define glRenderbufferStorageEXT glRenderbufferStorageEXT_
#define glCheckFramebufferStatusEXT glCheckFramebufferStatusEXT_
#define glBindFramebufferEXT glBindFramebufferEXT_
#define glDeleteFramebuffersEXT glDeleteFramebuffersEXT_
#define glGenFramebuffersEXT glGenFramebuffersEXT_
#define glFramebufferTexture2DEXT glFramebufferTexture2DEXT_
#define glFramebufferRenderbufferEXT glFramebufferRenderbufferEXT_

// The part of setupgl that reads only the driver's strings: required
// extensions (fatal when missing), optional ones with their flags, entry
// points and console lines, and the vendor work-arounds.
void probeglextensions(const char *vendor, const char *extensions);

// The GLU quadric of the explosion sphere, made by setupgl.
extern GLUquadricObj *spherequadric;
// GL display list of the unit sphere.
enum { spherelist = 1 };

#endif
