#include "records/RecordFileSink.h"

#include "platform/Exceptions.h"

bool RecordFileSink::publish(QString *why)
{
    // After a commit as after a preview: what failed, never that nothing changed.
    try {
        finish();
    } catch (const ERecordFileFailed &failed) {
        if (why)
            *why = failed.reason();
        return false;
    } catch (const NorvelError &error) {
        if (why)
            *why = error.message();
        return false;
    }
    return m_file.publish(why);
}
