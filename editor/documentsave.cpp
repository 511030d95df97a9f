#include "documentsave.h"

#include "metadatacarry.h"

DocumentSaveResult writeDocument(const DocumentSaveRequest &request)
{
    DocumentSaveResult r;
    if (!request.frames.isEmpty())
        r.written = writeFrames(request.frames, request.loopCount, request.target, &r.error);
    else if (carriesMetadata(request.target))
        r.written =
            writeImageKeepingMetadata(request.image, request.target, request.source, {}, &r.error);
    else
        r.written = writeSingleImage(request.image, request.target, &r.error);
    return r;
}
