/*
 * Adopts the camera-type switch and refits it on each resize: a width of 320 gives it 300.
 */
#include "EditManualTypeHeader.h"

#include "Interface/SFSegmentedControl.h"

EditManualTypeHeader::EditManualTypeHeader(SFSegmentedControl *control)
    : m_control(control)
{
    control->setParent(this);
}

void EditManualTypeHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_control->setGeometry(10, 5, qMax(0, width() - 20), 30);
}
