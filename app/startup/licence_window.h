// The licence conditions at first start, in their least form: one question with Agree and
// Refuse until the agreement window with its full texts takes this place.
#pragma once

class TForm27 {
public:
    // Asks in the current language; Agree sets EulaAccepted, Refuse or closing leaves it.
    void ShowModal();
};

extern TForm27* Form27;
